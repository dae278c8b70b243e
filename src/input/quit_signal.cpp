#include "input/quit_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vomex {

QuitSignal::QuitSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

QuitSignal::~QuitSignal() {
    if (fd_ >= 0) ::close(fd_);
}

void QuitSignal::raise() {
    if (raised_.exchange(true, std::memory_order_acq_rel)) return;
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    // The counter only ever goes from 0 to 1: the write cannot block or fail
    // in a way that matters.
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

WaitResult wait_readable(int fd, const QuitSignal* quit) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    if (quit != nullptr && quit->wait_fd() >= 0) {
        fds[1].fd = quit->wait_fd();
        count = 2;
    }
    // Without a descriptor to wait on, the quit is looked at a few times a second.
    const int timeout_ms = quit != nullptr && count == 1 ? 100 : -1;
    for (;;) {
        if (quit != nullptr && quit->raised()) return WaitResult::quit;
        const int ready = ::poll(fds, count, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return WaitResult::error;
        }
        if (count == 2 && fds[1].revents != 0) return WaitResult::quit;
        // POLLHUP without POLLIN: the writer has gone; the read then sees the end.
        if (fds[0].revents != 0) return WaitResult::ready;
    }
}

}  // namespace vomex
