// The cooperative stand-in for suspending, resuming and terminating a thread:
// the worker passes the gate at least once per picture; the suspend button
// closes and opens it; terminating the worker shuts it for good, which also
// releases a worker that is waiting while suspended without resuming its work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "passes/job_state.h"

namespace vomex {

class SuspendGate final : public WorkerGate {
  public:
    bool pass() override;
    float paused_seconds() const override;

    void suspend();
    void resume();
    void terminate();

    bool suspended() const;
    bool terminated() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool suspended_ = false;
    bool terminated_ = false;
    std::chrono::steady_clock::time_point suspended_at_{};
    std::chrono::steady_clock::duration paused_{};  // suspensions that have ended
};

}  // namespace vomex
