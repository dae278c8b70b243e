#include "app/event_queue.h"

namespace vomex {

void EventQueue::post_wakeup() {
    push({EventKind::wakeup, 0});
}

void EventQueue::post_command(int control_id, int detail) {
    push({EventKind::command, control_id, detail});
}

void EventQueue::post_quit(int exit_code) {
    {
        std::lock_guard lock(mutex_);
        if (!quit_posted_) {
            quit_posted_ = true;
            quit_code_ = exit_code;
        }
    }
    ready_.notify_one();
}

void EventQueue::push(Event event) {
    {
        std::lock_guard lock(mutex_);
        // A full queue already wakes the loop, which looks at the job state
        // before every event, so a dropped wake-up or click loses nothing the
        // loop would not see anyway.
        if (count_ == kCapacity) return;
        ring_[(head_ + count_) % kCapacity] = event;
        ++count_;
    }
    ready_.notify_one();
}

bool EventQueue::take_locked(Event& event) {
    if (quit_posted_) {
        event = {EventKind::quit, quit_code_};
        return true;
    }
    if (count_ == 0) return false;
    event = ring_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return true;
}

Event EventQueue::wait() {
    std::unique_lock lock(mutex_);
    Event event;
    ready_.wait(lock, [&] { return take_locked(event); });
    return event;
}

bool EventQueue::try_take(Event& event) {
    std::lock_guard lock(mutex_);
    return take_locked(event);
}

}  // namespace vomex
