// Powering the computer off at the end of a job, when asked to.
#pragma once

namespace vomex {

class Shutdown {
  public:
    virtual ~Shutdown() = default;
    // Failure is silent: the program then ends normally.
    virtual void power_off() = 0;
};

// For jobs that must never power anything off.
class NoShutdown final : public Shutdown {
  public:
    void power_off() override {}
};

// Runs "/usr/bin/systemctl poweroff" with a fixed argument list and no shell.
class SystemShutdown final : public Shutdown {
  public:
    void power_off() override;
};

}  // namespace vomex
