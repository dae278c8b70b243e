// The completion thread: the "encoding finished" countdown, the optional
// shutdown with its five-minute banner, then the request to end the program.
#pragma once

#include <string>

#include "app/countdown.h"
#include "app/shutdown.h"
#include "passes/job_state.h"

namespace vomex {

inline constexpr int kMaxFinishedCountdown = 99;
inline constexpr int kShutdownWarningSeconds = 300;
inline constexpr int kStatusLineColumns = 160;

struct CompletionOptions {
    int wait_seconds = 5;
    bool shutdown_when_done = false;
};

// " (r) encoding finished..." for r <= 9, " (rr) encoding finished..." above.
std::string finished_line(int seconds_left);

// Column (1-based) of the shutdown banner at its step-th second from 0: 1, 11,
// ... 101 and back down to 1, and so on.
int shutdown_banner_column(int step);

// The 160-column status line with the banner at column c and the seconds left
// right-aligned in columns c + 24 ... c + 26.
std::string shutdown_line(int seconds_left, int column);

void run_completion(WorkerContext& ctx, const CompletionOptions& options, ErrorDisplay& display,
                    Shutdown& shutdown);

}  // namespace vomex
