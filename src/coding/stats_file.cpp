/*
 * Creates and removes the temporary file behind a StatsFile, whose path stays set for as long as
 * there is a file to delete.
 */
#include "coding/stats_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace vomex {

std::error_code create_stats_file(StatsFile& file, const std::string& output_path) {
    static constexpr char kSuffix[] = ".vxstats";
    std::string name = output_path + ".XXXXXX" + kSuffix;
    // Replaces the XXXXXX in name itself; the suffix length leaves out the terminating zero, 8 for
    // ".vxstats".
    const int fd = ::mkostemps(name.data(), static_cast<int>(sizeof(kSuffix) - 1), O_CLOEXEC);
    if (fd < 0) return {errno, std::generic_category()};
    file.file = FileHandle(fd);
    file.path = std::move(name);
    reset_for_writing(file);
    return {};
}

std::error_code delete_stats_file(StatsFile& file) {
    file.file = FileHandle();  // the file is going away: a close error changes nothing
    if (file.path.empty()) return {};
    std::error_code result;
    if (::unlink(file.path.c_str()) != 0 && errno != ENOENT) {
        result = {errno, std::generic_category()};
    }
    // An empty path turns a repeated call into a no-op.
    file.path.clear();
    return result;
}

}  // namespace vomex
