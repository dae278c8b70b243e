// Turns SIGINT and SIGTERM into the cancel command on the main thread's event
// queue, so that a termination signal runs the ordinary quit path (statistics
// file removed, partial output kept) instead of killing the process mid-write.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "app/event_queue.h"

namespace vomex {

class SignalWatcher {
  public:
    // Must be created before any other thread, so that every thread inherits
    // the blocked signals and only the watcher receives them.
    explicit SignalWatcher(EventQueue& queue);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Also called, on the watcher's thread, for every signal after it has
    // been posted; empty to stop.
    void on_signal(std::function<void()> listener);

  private:
    EventQueue& queue_;
    sigset_t watched_{};
    sigset_t previous_{};
    std::atomic<bool> stopping_{false};
    std::mutex listener_mutex_;
    std::function<void()> listener_;
    std::thread thread_;
};

}  // namespace vomex
