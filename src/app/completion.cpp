/*
 * Runs the end of a job on a worker thread: it settles the exit status, counts down on the status
 * line, optionally warns and powers off, then asks the main loop to exit. Helper functions build
 * each line of text, and the display object sets the pace. When the gate is found shut between
 * steps, the run returns early without an exit request.
 */
#include "app/completion.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace vomex {

namespace {
constexpr std::string_view kFinishedText = " encoding finished...";
constexpr std::string_view kShutdownBanner = " ---------> shutdown in     s <---------";
constexpr int kBannerStepColumns = 10;
constexpr int kBannerSweepSteps = 10;  // 1 to 101 in steps of 10
constexpr int kSecondsOffset = 24;     // from the banner's first column
}  // namespace

std::string finished_line(int seconds_left) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%d", seconds_left);
    std::string line = " (";
    line += digits;
    line += ")";
    line += kFinishedText;
    return line;
}

// A sweep there and back takes 20 steps. Step 13 has phase 13, past the turn at 10, so the offset
// is 20 - 13 = 7 and the column is 71.
int shutdown_banner_column(int step) {
    const int phase = step % (2 * kBannerSweepSteps);
    const int offset = phase <= kBannerSweepSteps ? phase : 2 * kBannerSweepSteps - phase;
    return 1 + kBannerStepColumns * offset;
}

std::string shutdown_line(int seconds_left, int column) {
    std::string line(kStatusLineColumns, ' ');
    const std::size_t start = static_cast<std::size_t>(column - 1);
    // The banner has 40 characters, so at the rightmost column, 101, it ends in column 140 and the
    // line keeps its 160 columns.
    line.replace(start, kShutdownBanner.size(), kShutdownBanner);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%3d", seconds_left);
    line.replace(start + kSecondsOffset, 3, digits, 3);
    return line;
}

void run_completion(WorkerContext& ctx, const CompletionOptions& options, ErrorDisplay& display,
                    Shutdown& shutdown) {
    // The encode has finished: quitting from here on is no failure, though a
    // job that lost frames of its input still says so.
    if (ctx.job.exit_status.load() != kExitStatusInputDamaged) {
        ctx.job.exit_status.store(kExitStatusFinished);
    }
    // Set after the exit status: once ExitState is no longer running, a quit posts the stored
    // status unchanged.
    ctx.job.ExitState.store(kExitInProgress);
    const int w = std::min(options.wait_seconds, kMaxFinishedCountdown);
    if (w > 0) {
        if (display.pacing() == DisplayPacing::immediate) {
            display.status_line(kFinishedText);
        } else {
            display.mark_countdown();
            for (int r = w; r >= 1; --r) {
                if (!ctx.gate.pass()) return;
                display.status_line(finished_line(r));
                display.pause_ms(1000, nullptr);
            }
        }
    }
    if (options.shutdown_when_done) {
        ctx.job.ExitState.store(kExitInProgress);
        if (!display.pause_ms(100, &ctx.gate)) return;
        if (display.pacing() == DisplayPacing::timed) display.mark_countdown();
        // The warning always lasts its five minutes, even unwatched: it is the
        // only chance to cancel a forced power-off.
        for (int step = 0; step < kShutdownWarningSeconds; ++step) {
            if (!ctx.gate.pass()) return;
            // With immediate pacing the banner is written once, showing 300 s, while the loop
            // still waits out every second.
            if (step == 0 || display.pacing() == DisplayPacing::timed) {
                display.status_line(
                    shutdown_line(kShutdownWarningSeconds - step, shutdown_banner_column(step)));
            }
            display.sleep_ms(1000);
        }
        // Catches a quit made during the last second, before the power-off.
        if (!ctx.gate.pass()) return;
        shutdown.power_off();
    }
    request_exit(ctx, ctx.job.exit_status.load());
}

}  // namespace vomex
