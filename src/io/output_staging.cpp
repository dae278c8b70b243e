// Staging the output stream beside its final name and renaming it into place.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "io/output_file.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// The permissions a newly created file gets from this process.
mode_t creation_mode() {
    // Read by setting and restoring: the setup runs before any thread that
    // creates files.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// ".<name>.<suffix>" beside target: hidden, and named after the stream it stages.
std::string hidden_sibling(const fs::path& target, std::string_view suffix) {
    std::string name(".");
    name.append(target.filename().string()).append(".").append(suffix);
    return (target.parent_path() / name).string();
}

// A temporary name beside target, random enough to retry on a clash.
std::string staging_name(const fs::path& target) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string suffix(6, 'x');
    for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
    return hidden_sibling(target, suffix);
}

// The staging file: unnamed where the file system can, else a hidden
// temporary name. Returns the descriptor or -1 with errno set.
int create_staging(const fs::path& target, std::string& staging_path) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = hidden_sibling(folder / target.filename(), "XXXXXX");
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) return -1;
    if (::fchmod(named, creation_mode()) != 0) {
        const int error = errno;
        ::close(named);
        ::unlink(name.c_str());
        errno = error;
        return -1;
    }
    staging_path = std::move(name);
    return named;
}

// The stream takes over what the user set on the file it replaces: the owner
// and group where this process may give them (only the group, or neither,
// otherwise), then the permission bits, since a change of owner may clear
// the set-id bits. Returns 0 or the errno.
int keep_attributes(int fd, const struct stat& replaced) {
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
        if (errno != EPERM) return errno;
        if (::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0 && errno != EPERM) {
            return errno;
        }
    }
    return ::fchmod(fd, replaced.st_mode & 07777) == 0 ? 0 : errno;
}

[[noreturn]] void fail_commit(const OutputFile& file, const char* step, int error) {
    throw write_failure("can't put the stream in place as " + file.path + " (" + step +
                        "): " + std::strerror(error));
}

// Gives an unnamed staging file a temporary name beside the target.
std::string name_unnamed(const OutputFile& file) {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", file.file.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = staging_name(file.final_path);
        if (::linkat(AT_FDCWD, proc_path, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return name;
        }
        if (errno != EEXIST) fail_commit(file, "link", errno);
    }
    fail_commit(file, "link", EEXIST);
}

}  // namespace

std::error_code create_output_file(OutputFile& file, const std::string& path) {
    file.path = path;
    file.final_path = path;
    file.staging_path.clear();
    file.state.store(OutputState::open);
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    file.replaces_existing = exists;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe: the stream goes straight to it.
        file.landing = OutputLanding::write_through;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return last_error();
        file.file = FileHandle(fd);
        reset_for_writing(file);
        return {};
    }
    if (exists) {
        // The file it will replace must be one this user may overwrite.
        if (::access(path.c_str(), W_OK) != 0) return last_error();
        std::error_code error;
        const fs::path target = fs::canonical(path, error);
        if (error) return error;
        file.final_path = target.string();
    }
    file.landing = OutputLanding::replace_at_end;
    const int fd = create_staging(file.final_path, file.staging_path);
    if (fd < 0) return last_error();
    file.file = FileHandle(fd);
    if (const int error = exists ? keep_attributes(fd, st) : 0; error != 0) {
        discard_output_file(file);
        return {error, std::generic_category()};
    }
    reset_for_writing(file);
    return {};
}

bool commit_output_file(OutputFile& file) {
    OutputState expected = OutputState::open;
    if (!file.state.compare_exchange_strong(expected, OutputState::committing)) {
        return expected != OutputState::abandoned;
    }
    if (file.landing == OutputLanding::write_through) {
        close_block_file(file);
        file.state.store(OutputState::committed);
        return true;
    }
    if (::fdatasync(file.file.get()) != 0) fail_commit(file, "sync", errno);
    const std::string name = file.staging_path.empty() ? name_unnamed(file) : file.staging_path;
    if (::rename(name.c_str(), file.final_path.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        fail_commit(file, "rename", error);
    }
    file.state.store(OutputState::committed);
    close_block_file(file);
    return true;
}

bool discard_output_file(OutputFile& file) {
    OutputState expected = OutputState::open;
    if (!file.state.compare_exchange_strong(expected, OutputState::abandoned) &&
        expected != OutputState::abandoned) {
        return false;
    }
    if (!file.staging_path.empty()) ::unlink(file.staging_path.c_str());
    return true;
}

QuitOutput discard_unfinished_output(OutputFile& file) {
    // Only what the setup wrote and the atomic state are read: a pass may be
    // writing the file at this moment.
    if (file.final_path.empty()) return {};
    if (!discard_output_file(file)) {
        return {true, "the encode had finished, the stream is in place as " + file.path};
    }
    if (file.landing == OutputLanding::write_through) {
        return {false, "the encode stopped, the stream written to " + file.path + " is incomplete"};
    }
    if (file.replaces_existing) {
        return {false, "the encode stopped, no stream was written, " + file.path + " is as it was"};
    }
    return {false, "the encode stopped, no stream was written"};
}

}  // namespace vomex
