// Time as the job control sees it: sleeps and the elapsed time. Behind an
// interface so that tests run countdowns and pauses without waiting.
#pragma once

#include <chrono>

namespace vomex {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual void sleep_ms(int milliseconds) = 0;
    // Wall-clock seconds since the clock was made, from a monotonic clock. Not the
    // process CPU time: with several coding threads that grows faster than the
    // encode, and the times and speeds shown would be wrong by the thread count.
    virtual float elapsed_seconds() = 0;
};

class SystemClock final : public Clock {
  public:
    void sleep_ms(int milliseconds) override;
    float elapsed_seconds() override;

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace vomex
