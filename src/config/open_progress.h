// Status lines while the setup's open reads through the input (the scan of a
// media file), so that a long read is not taken for a hang: at most one line
// per interval, the first after one interval, none for a short read.
// Runs on the thread of the setup only.
#pragma once

#include <functional>

#include "config/setup_report.h"

namespace vomex {

inline constexpr double kOpenProgressIntervalSeconds = 1.0;

class OpenProgress {
  public:
    // A monotonic clock in seconds.
    using Clock = std::function<double()>;

    // frames_needed: frames of the range the open reads up to, 0 when it
    // reads the whole input.
    OpenProgress(SetupReport& report, int frames_needed, Clock clock);

    // The open has read `pictures` pictures.
    void pictures_read(int pictures);

  private:
    SetupReport& report_;
    int frames_needed_;
    Clock clock_;
    double next_line_at_;
};

// The steady clock in seconds, for OpenProgress outside tests.
double steady_seconds();

}  // namespace vomex
