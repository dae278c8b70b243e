/*
 * Checks what happens once an encode is done: the countdown of the wait, the optional shutdown
 * warning, and the end of the program. Each run goes through run_completion with a fake clock and
 * a fake shutdown, so minutes of waiting pass at once and are compared as a list of recorded
 * sleeps. The text helpers for the countdown and the moving banner are also tested directly, and
 * the longer runs use them to build their expected lines.
 */
#include "app/completion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace vomex {
namespace {

using testing::FakeShutdown;
using testing::WorkerHarness;

// The status lines of a countdown from the given second to 1; empty for 0, which stands for a run
// that shows nothing.
std::vector<std::string> finished_lines(int from) {
    std::vector<std::string> lines;
    for (int r = from; r >= 1; --r) {
        lines.push_back(" (" + std::to_string(r) + ") encoding finished...");
    }
    return lines;
}

struct WaitCase {
    int wait_seconds;
    int shown_from;  // 0: nothing shown
};

TEST(Completion, CountsDownTheWaitCappedAt99ThenEndsTheProgram) {
    // 150 is cut to 99, while 0 and -3 skip the countdown but still end the program.
    for (const WaitCase c : {WaitCase{5, 5}, WaitCase{12, 12}, WaitCase{150, 99}, WaitCase{1, 1},
                             WaitCase{0, 0}, WaitCase{-3, 0}}) {
        SCOPED_TRACE(c.wait_seconds);
        WorkerHarness h;
        FakeShutdown shutdown;
        run_completion(h.ctx, {c.wait_seconds, false}, h.display, shutdown);
        EXPECT_EQ(h.status_lines(), finished_lines(c.shown_from));
        // Parentheses matter here: they make shown_from copies of 1000, one sleep per line
        // including the last, where braces would make a list of two numbers.
        EXPECT_EQ(h.clock.sleeps(), std::vector<int>(static_cast<std::size_t>(c.shown_from), 1000));
        EXPECT_EQ(h.job.ExitState.load(), kExitRequested);
        EXPECT_EQ(h.job.exit_status.load(), kExitStatusFinished);
        EXPECT_EQ(h.poster.posted.load(), 1);
        EXPECT_EQ(shutdown.calls, 0);
    }
}

// A job that finished with frames of its input lost keeps its failure status.
TEST(Completion, KeepsTheStatusOfAJobThatLostFrames) {
    for (const std::int32_t status : {kExitStatusInternalError, kExitStatusInputDamaged}) {
        WorkerHarness h;
        FakeShutdown shutdown;
        h.job.exit_status.store(status);
        run_completion(h.ctx, {0, false}, h.display, shutdown);
        // An input-damaged status survives completion; the internal-error status is replaced by
        // the finished one.
        EXPECT_EQ(h.job.exit_status.load(), status == kExitStatusInputDamaged
                                                ? kExitStatusInputDamaged
                                                : kExitStatusFinished);
    }
}

TEST(Completion, TwelveSecondsUseTwoDigitsDownToTen) {
    EXPECT_EQ(finished_line(12), " (12) encoding finished...");
    EXPECT_EQ(finished_line(10), " (10) encoding finished...");
    EXPECT_EQ(finished_line(9), " (9) encoding finished...");
}

TEST(Completion, BannerSweepsAcrossTheLineAndBack) {
    // The column moves by 10 per step, reaches 101 at step 10 and is back at 1 at step 20, so the
    // sweep repeats every 20 steps. The last two entries check the turn at the left end.
    const int expected[] = {1,  11, 21, 31, 41, 51, 61, 71, 81, 91, 101,
                            91, 81, 71, 61, 51, 41, 31, 21, 11, 1,  11};
    for (int step = 0; step < 22; ++step) {
        EXPECT_EQ(shutdown_banner_column(step), expected[step]) << step;
    }
}

TEST(Completion, ShutdownLineHoldsTheBannerAndTheSecondsLeft) {
    struct Case {
        int seconds;
        int column;
        const char* banner;
    };
    // The seconds are padded to three places, so the banner keeps its 40 characters. At the
    // rightmost column, 101, it ends at character 140 of the 160.
    const Case cases[] = {
        {300, 1, " ---------> shutdown in 300 s <---------"},
        {290, 101, " ---------> shutdown in 290 s <---------"},
        {9, 91, " ---------> shutdown in   9 s <---------"},
        {42, 11, " ---------> shutdown in  42 s <---------"},
    };
    for (const Case& c : cases) {
        const std::string line = shutdown_line(c.seconds, c.column);
        ASSERT_EQ(line.size(), 160u);
        const std::size_t at = static_cast<std::size_t>(c.column - 1);
        EXPECT_EQ(line.substr(at, 40), c.banner);
        EXPECT_EQ(line.find_first_not_of(' '), at + 1);  // the banner starts with a blank
        EXPECT_EQ(line.find_last_not_of(' '), at + 39);
    }
}

TEST(Completion, ShutdownComesAfterTheWaitAndFiveMinutesOfWarning) {
    WorkerHarness h;
    FakeShutdown shutdown;
    int shutdown_calls_during_waits = 0;
    // Adds up the calls made so far at every sleep, so a power-off before any of the waits would
    // leave the sum above 0.
    h.clock.on_sleep = [&](int) { shutdown_calls_during_waits += shutdown.calls; };
    run_completion(h.ctx, {2, true}, h.display, shutdown);
    EXPECT_EQ(shutdown.calls, 1);
    EXPECT_EQ(shutdown_calls_during_waits, 0);
    // Two seconds of countdown, a pause of 100 ms, then 300 seconds of warning. The pause shows no
    // line of its own, hence 303 sleeps but 302 lines.
    std::vector<int> waits = {1000, 1000, 100};
    waits.insert(waits.end(), 300, 1000);
    EXPECT_EQ(h.clock.sleeps(), waits);
    const std::vector<std::string> lines = h.status_lines();
    ASSERT_EQ(lines.size(), 302u);
    EXPECT_EQ(lines[1], " (1) encoding finished...");
    EXPECT_EQ(lines[2], shutdown_line(300, 1));
    // The line for second 1 is step 299 of the sweep, and 299 mod 20 = 19 puts the banner at
    // column 11.
    EXPECT_EQ(lines[301], shutdown_line(1, 11));
    EXPECT_EQ(h.job.ExitState.load(), kExitRequested);
}

TEST(Completion, QuittingDuringTheWarningCancelsTheShutdown) {
    WorkerHarness h;
    FakeShutdown shutdown;
    int waits = 0;
    h.clock.on_sleep = [&](int) {
        // Five countdown sleeps and the short pause come first, so the 50th sleep is the 44th
        // second of the warning.
        if (++waits == 50) h.gate.terminate();
    };
    run_completion(h.ctx, {5, true}, h.display, shutdown);
    EXPECT_EQ(shutdown.calls, 0);
    // A terminated worker leaves without requesting the exit or posting anything; whoever
    // terminated it ends the program.
    EXPECT_EQ(h.job.ExitState.load(), kExitInProgress);
    EXPECT_EQ(h.poster.posted.load(), 0);
}

TEST(Completion, ImmediatePacingShowsOneLineAndDoesNotWait) {
    WorkerHarness h(DisplayPacing::immediate);
    FakeShutdown shutdown;
    run_completion(h.ctx, {5, false}, h.display, shutdown);
    EXPECT_EQ(h.status_lines(), std::vector<std::string>{" encoding finished..."});
    EXPECT_TRUE(h.clock.sleeps().empty());
    EXPECT_EQ(h.job.ExitState.load(), kExitRequested);
}

TEST(Completion, ImmediatePacingStillWaitsFiveMinutesBeforeShuttingDown) {
    WorkerHarness h(DisplayPacing::immediate);
    FakeShutdown shutdown;
    run_completion(h.ctx, {5, true}, h.display, shutdown);
    EXPECT_EQ(shutdown.calls, 1);
    // Immediate pacing shortens what is shown, not the time left to cancel: the warning still
    // takes 300 sleeps of a second, though just its first line appears.
    EXPECT_EQ(h.clock.count(1000), 300);
    EXPECT_EQ(h.status_lines(),
              (std::vector<std::string>{" encoding finished...", shutdown_line(300, 1)}));
}

}  // namespace
}  // namespace vomex
