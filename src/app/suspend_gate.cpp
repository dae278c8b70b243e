#include "app/suspend_gate.h"

namespace vomex {

bool SuspendGate::pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return terminated_ || !suspended_; });
    return !terminated_;
}

void SuspendGate::suspend() {
    std::lock_guard lock(mutex_);
    suspended_ = true;
}

void SuspendGate::resume() {
    {
        std::lock_guard lock(mutex_);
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
