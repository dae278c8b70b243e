// The request to end the job, raised by the signal thread (SIGINT, SIGTERM,
// SIGHUP) or by a view whose stream has closed, and heard wherever the setup
// could otherwise block or read for long: opening a FIFO, waiting on a pipe,
// the open-time scan of a long file.
//
// Raised once and never lowered. raised() is a plain atomic load, cheap enough
// for a check per picture; wait_fd() becomes readable once the request is
// raised, so a blocking read can wait on it beside its own descriptor with
// poll(2). Every member may be called from any thread.
#pragma once

#include <atomic>

namespace vomex {

class QuitSignal {
  public:
    QuitSignal();
    ~QuitSignal();
    QuitSignal(const QuitSignal&) = delete;
    QuitSignal& operator=(const QuitSignal&) = delete;

    // Async-signal-safe: one atomic store and one write(2).
    void raise();
    bool raised() const { return raised_.load(std::memory_order_acquire); }
    // Readable (POLLIN) once raised; -1 when no descriptor could be made, in
    // which case only raised() tells.
    int wait_fd() const { return fd_; }

  private:
    std::atomic<bool> raised_{false};
    int fd_ = -1;
};

// Waits until fd has data (or its writer has gone) or the quit is raised.
enum class WaitResult { ready, quit, error };
WaitResult wait_readable(int fd, const QuitSignal* quit);

}  // namespace vomex
