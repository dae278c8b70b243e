// Test doubles for the job control: a clock that never waits and a view that
// records what the window showed.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/clock.h"
#include "app/shutdown.h"
#include "app/status_view.h"

namespace vomex::testing {

// Records each requested sleep and returns at once, so a test can compare the waits of a whole run
// exactly. The mutex lets the worker sleep on one thread while the test reads the list on another.
class FakeClock final : public Clock {
  public:
    void sleep_ms(int milliseconds) override {
        std::function<void(int)> hook;
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(milliseconds);
            // Copied under the lock but called after it is released: a hook that calls sleeps() or
            // count() would otherwise lock the same mutex twice and hang.
            hook = on_sleep;
        }
        if (hook) hook(milliseconds);
    }
    float elapsed_seconds() override { return 0.0f; }

    std::vector<int> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }
    int count(int milliseconds) const {
        int n = 0;
        // sleeps() returns a copy, so the loop runs without holding the lock.
        for (int s : sleeps()) n += s == milliseconds ? 1 : 0;
        return n;
    }

    // Runs on the sleeping thread, after the sleep is recorded.
    std::function<void(int)> on_sleep;

  private:
    mutable std::mutex mutex_;
    std::vector<int> sleeps_;
};

// Keeps every text a control was given, in order and not just the latest, so tests can compare the
// full run of status lines. Value changes are dropped.
class RecordingView final : public StatusView {
  public:
    explicit RecordingView(DisplayPacing pacing = DisplayPacing::timed) : pacing_(pacing) {}

    void text_changed(int control_id, std::string_view text) override {
        std::lock_guard lock(mutex_);
        texts_[control_id].emplace_back(text);
    }
    void value_changed(int, int) override {}
    bool ask_quit() override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            ++asked_;
            hook = on_ask;
        }
        if (hook) hook();
        // Read after the hook has run, so on_ask can still change the answer.
        return answer_yes;
    }
    void show_about() override {
        if (on_about) on_about();
    }
    DisplayPacing pacing() const override { return pacing_; }
    void close() override { closed = true; }

    std::vector<std::string> history(int control_id) const {
        std::lock_guard lock(mutex_);
        const auto it = texts_.find(control_id);
        // A control that was never written to gives an empty history; find is used because
        // operator[] would add an entry and cannot be called on a const map.
        return it == texts_.end() ? std::vector<std::string>{} : it->second;
    }
    int asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

    bool answer_yes = true;
    std::function<void()> on_ask;
    std::function<void()> on_about;
    bool closed = false;

  private:
    DisplayPacing pacing_;
    mutable std::mutex mutex_;
    std::map<int, std::vector<std::string>> texts_;
    int asked_ = 0;
};

class FakeShutdown final : public Shutdown {
  public:
    void power_off() override { ++calls; }
    int calls = 0;
};

// Waits a bounded time for a condition another thread makes true.
template <typename Condition>
bool eventually(Condition condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    // The steady clock keeps the limit right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the deadline, so even a limit of 0 tests it once. It runs on
    // the calling thread while another changes the state, so it must read that state through an
    // atomic or a lock.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vomex::testing
