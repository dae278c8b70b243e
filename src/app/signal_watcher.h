// Turns SIGINT, SIGTERM and SIGHUP into the termination command on the main
// thread's event queue, so that a termination signal runs the ordinary quit
// path (staged output dropped, statistics gone with the process) instead of
// killing the process mid-write, and raises the quit request that a setup
// blocked in the input's open listens to. SIGPIPE is ignored: a closed pipe
// shows as EPIPE where it is written (the view's stream, a piped output),
// which then ends the job with a message instead of the process unheard.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "app/event_queue.h"
#include "input/quit_signal.h"

namespace vomex {

class SignalWatcher {
  public:
    // Must be created before any other thread, so that every thread inherits
    // the blocked signals and only the watcher receives them.
    // quit, when given, is raised after the command is posted, so that
    // whoever hears the request finds the quit already queued.
    explicit SignalWatcher(EventQueue& queue, QuitSignal* quit = nullptr);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Also called, on the watcher's thread, for every signal after it has
    // been posted; empty to stop.
    void on_signal(std::function<void()> listener);

  private:
    EventQueue& queue_;
    QuitSignal* quit_;
    sigset_t watched_{};
    sigset_t previous_{};
    struct sigaction previous_pipe_action_ {};
    std::atomic<bool> stopping_{false};
    std::mutex listener_mutex_;
    std::function<void()> listener_;
    std::thread thread_;
};

}  // namespace vomex
