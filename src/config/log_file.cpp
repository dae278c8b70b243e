#include "config/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vomex {

namespace {

constexpr std::string_view kSeparator =
    "\n\n"
    "==================================================\n"
    "==================================================\n";

std::string failure_message(const LogFile& log, int error) {
    return "write error on log file " + log.path + ": " + std::strerror(error);
}

// Writes all of `text`; on failure returns the errno, else 0.
int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        // A write that stores nothing without an error would loop forever.
        if (written == 0) return EIO;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

bool open_log_file(LogFile& log, const std::string& path) {
    // Creating exclusively first tells "exists" from "new" in one step, without
    // a window in which another process could create the file between a test
    // and the open.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const bool created = fd >= 0;
    if (!created) {
        if (errno != EEXIST) return false;
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return false;
    }
    FileHandle handle(fd);
    if (!created && write_all(handle.get(), kSeparator) != 0) return false;
    log.file = std::move(handle);
    log.path = path;
    return true;
}

bool is_open(const LogFile& log) {
    return log.file.is_open();
}

void write_log_text(LogFile& log, std::string_view text) {
    if (!is_open(log)) return;
    const int error = write_all(log.file.get(), text);
    if (error != 0) throw write_failure(failure_message(log, error));
}

void close_log_file(LogFile& log) {
    if (!is_open(log)) return;
    if (::close(log.file.release()) != 0) throw write_failure(failure_message(log, errno));
}

}  // namespace vomex
