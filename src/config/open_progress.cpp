/*
 * Limits how often a long read reports itself: each call compares the clock with the next due time
 * and returns silently if it is too early.
 */
#include "config/open_progress.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

namespace vomex {

// next_line_at_ is initialised by calling clock_, so clock_ must stay declared before it in the
// class.
OpenProgress::OpenProgress(SetupReport& report, int frames_needed, Clock clock)
    : report_(report),
      frames_needed_(frames_needed),
      clock_(std::move(clock)),
      next_line_at_(clock_() + kOpenProgressIntervalSeconds) {}

void OpenProgress::pictures_read(int pictures) {
    const double now = clock_();
    if (now < next_line_at_) return;
    // Counted from now, not from the missed due time, so a long gap between calls yields one line,
    // not a burst.
    next_line_at_ = now + kOpenProgressIntervalSeconds;
    std::string text = " reading the input: ";
    if (frames_needed_ > 0) {
        // The open reads a few pictures beyond the last frame needed.
        text += std::to_string(std::min(pictures, frames_needed_)) + " of " +
                std::to_string(frames_needed_) + " frames";
    } else {
        text += std::to_string(pictures) + " frames";
    }
    report_.status_message(text);
}

double steady_seconds() {
    const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since_start).count();
}

}  // namespace vomex
