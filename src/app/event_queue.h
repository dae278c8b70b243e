// The main thread's event queue: what the message loop waits on. Workers post
// wake-ups, views post button commands, the loop posts the quit event.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "passes/job_state.h"

namespace vomex {

enum class EventKind { wakeup, command, quit };

struct Event {
    EventKind kind = EventKind::wakeup;
    int value = 0;   // command: control identifier; quit: exit code
    int detail = 0;  // the termination-signal command: the signal's number
};

class EventQueue final : public WakeupPoster {
  public:
    static constexpr std::size_t kCapacity = 256;

    void post_wakeup() override;
    void post_command(int control_id, int detail = 0);
    // The quit event overtakes everything still queued: once the program is
    // ending, no further job command may be acted on. The first code posted wins.
    void post_quit(int exit_code);

    // Blocks until an event is there.
    Event wait();
    // Takes an event if one is there; false otherwise.
    bool try_take(Event& event);

  private:
    void push(Event event);
    bool take_locked(Event& event);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::array<Event, kCapacity> ring_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    bool quit_posted_ = false;
    int quit_code_ = 0;
};

}  // namespace vomex
