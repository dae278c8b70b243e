#include "app/signal_watcher.h"

#include <pthread.h>

#include "app/controls.h"

namespace vomex {

SignalWatcher::SignalWatcher(EventQueue& queue, QuitSignal* quit) : queue_(queue), quit_(quit) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_pipe_action_);
    sigemptyset(&watched_);
    sigaddset(&watched_, SIGINT);
    sigaddset(&watched_, SIGTERM);
    sigaddset(&watched_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &watched_, &previous_);
    thread_ = std::thread([this] {
        for (;;) {
            int signal_number = 0;
            if (sigwait(&watched_, &signal_number) != 0) continue;
            if (stopping_.load()) return;
            queue_.post_command(control::kTerminationSignal, signal_number);
            if (quit_ != nullptr) quit_->raise();
            std::lock_guard lock(listener_mutex_);
            if (listener_) listener_();
        }
    });
}

void SignalWatcher::on_signal(std::function<void()> listener) {
    std::lock_guard lock(listener_mutex_);
    listener_ = std::move(listener);
}

SignalWatcher::~SignalWatcher() {
    stopping_.store(true);
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    sigaction(SIGPIPE, &previous_pipe_action_, nullptr);
}

}  // namespace vomex
