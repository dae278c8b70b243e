#include "io/stats_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace vomex {
namespace {

// The folder a file of that name goes into ("." for a bare name).
std::string folder_of(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// An unnamed file in folder, or -1 with errno set.
int create_unnamed(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // The file system cannot make unnamed files: a unique name that lives for
    // the instant between creation and unlinking.
    std::string name = folder + "/.vomex-stats.XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

}  // namespace

std::error_code create_stats_file(StatsFile& file, const std::string& output_path) {
    const int fd = create_unnamed(folder_of(output_path));
    if (fd < 0) return {errno, std::generic_category()};
    file.file = FileHandle(fd);
    file.path = output_path + "'s statistics file";
    reset_for_writing(file);
    return {};
}

void delete_stats_file(StatsFile& file) {
    file.file = FileHandle();  // the data goes with the descriptor: a close error changes nothing
}

}  // namespace vomex
