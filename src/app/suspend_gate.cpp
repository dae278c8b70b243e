#include "app/suspend_gate.h"

namespace vomex {

bool SuspendGate::pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return terminated_ || !suspended_; });
    return !terminated_;
}

float SuspendGate::paused_seconds() const {
    std::lock_guard lock(mutex_);
    auto paused = paused_;
    if (suspended_) paused += std::chrono::steady_clock::now() - suspended_at_;
    return std::chrono::duration<float>(paused).count();
}

void SuspendGate::suspend() {
    std::lock_guard lock(mutex_);
    if (suspended_) return;
    suspended_ = true;
    suspended_at_ = std::chrono::steady_clock::now();
}

void SuspendGate::resume() {
    {
        std::lock_guard lock(mutex_);
        if (suspended_) paused_ += std::chrono::steady_clock::now() - suspended_at_;
        suspended_ = false;
    }
    changed_.notify_all();
}

void SuspendGate::terminate() {
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
    }
    changed_.notify_all();
}

bool SuspendGate::suspended() const {
    std::lock_guard lock(mutex_);
    return suspended_;
}

bool SuspendGate::terminated() const {
    std::lock_guard lock(mutex_);
    return terminated_;
}

}  // namespace vomex
