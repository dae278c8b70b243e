// The fatal error display and the plain error line on the status line.
#pragma once

#include <string>
#include <string_view>

#include "app/clock.h"
#include "app/status_view.h"
#include "app/status_window.h"
#include "passes/job_state.h"

namespace vomex {

inline constexpr int kCountdownSeconds = 9;
inline constexpr std::size_t kCountdownMessageLimit = 148;

// " (k) ERROR, " and at most 148 characters of the message, trailing blanks removed.
std::string countdown_line(int k, std::string_view message);

// " ERROR, " and the text.
std::string error_line(std::string_view text);

class ErrorDisplay {
  public:
    ErrorDisplay(StatusWindow& window, JobState& job, Clock& clock, DisplayPacing pacing)
        : window_(window), job_(job), clock_(clock), pacing_(pacing) {}

    // Sets ExitState to 2, then counts down from 9 to 1, one second each; the
    // status line cuts the message at 148 characters, the window keeps it
    // whole (control::kFullMessage). With immediate pacing the message is
    // shown once, whole, as " ERROR, " and the message, with no wait. A worker passes its gate
    // every second and stops when it has been terminated (returns false); the main loop passes no
    // gate.
    bool countdown(std::string_view message, WorkerGate* gate = nullptr);

    // A countdown is on screen from now on: a key may close it (the
    // terminal view says so).
    void mark_countdown();

    // Shows a text on the status line as it is.
    void status_line(std::string_view text);

    // Waits as long as the pacing asks for; false when the gate was shut meanwhile.
    bool pause_ms(int milliseconds, WorkerGate* gate);

    // Waits whatever the pacing, for waits that must not be skipped.
    void sleep_ms(int milliseconds) { clock_.sleep_ms(milliseconds); }

    DisplayPacing pacing() const { return pacing_; }

  private:
    StatusWindow& window_;
    JobState& job_;
    Clock& clock_;
    DisplayPacing pacing_;
};

}  // namespace vomex
