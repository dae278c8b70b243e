// Time as the job control sees it: sleeps and the process CPU time. Behind an
// interface so that tests run countdowns and pauses without waiting.
#pragma once

namespace vomex {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual void sleep_ms(int milliseconds) = 0;
    // User plus system CPU time of the whole process, in seconds.
    virtual float cpu_seconds() = 0;
};

class SystemClock final : public Clock {
  public:
    void sleep_ms(int milliseconds) override;
    float cpu_seconds() override;
};

}  // namespace vomex
