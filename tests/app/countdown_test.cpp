#include "app/countdown.h"

#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace vomex {
namespace {

using testing::WorkerHarness;

TEST(Countdown, CountsDownFromNineToOneOneSecondEach) {
    WorkerHarness h;
    EXPECT_TRUE(h.display.countdown("can't find input file"));
    const std::vector<std::string> expected = {
        " (9) ERROR, can't find input file", " (8) ERROR, can't find input file",
        " (7) ERROR, can't find input file", " (6) ERROR, can't find input file",
        " (5) ERROR, can't find input file", " (4) ERROR, can't find input file",
        " (3) ERROR, can't find input file", " (2) ERROR, can't find input file",
        " (1) ERROR, can't find input file"};
    EXPECT_EQ(h.status_lines(), expected);
    EXPECT_EQ(h.clock.sleeps(), std::vector<int>(9, 1000));
    EXPECT_EQ(h.job.ExitState.load(), kExitInProgress);
}

struct LineCase {
    std::string message;
    std::string expected;
};

TEST(Countdown, LineCutsTheMessageAt148AndDropsTrailingBlanks) {
    const std::string long148(148, 'm');
    const std::string blanks_at_cut = std::string(140, 'b') + std::string(20, ' ') + "tail";
    const LineCase cases[] = {
        {long148 + "overflow", " (5) ERROR, " + long148},
        {long148, " (5) ERROR, " + long148},
        {"abc   ", " (5) ERROR, abc"},
        // The cut falls inside blanks: they are removed after cutting.
        {blanks_at_cut, " (5) ERROR, " + std::string(140, 'b')},
        {"", " (5) ERROR,"},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(countdown_line(5, c.message), c.expected) << c.message;
    }
}

// Plain lines are not the status line: a long message stays whole there.
TEST(Countdown, ImmediatePacingShowsTheWholeMessageOnceWithoutWaiting) {
    WorkerHarness h(DisplayPacing::immediate);
    EXPECT_TRUE(h.display.countdown(std::string(150, 'x')));
    EXPECT_EQ(h.status_lines(), std::vector<std::string>{" ERROR, " + std::string(150, 'x')});
    EXPECT_TRUE(h.clock.sleeps().empty());
    EXPECT_EQ(h.job.ExitState.load(), kExitInProgress);
}

TEST(Countdown, TimedPacingCutsTheStatusLineButKeepsTheWholeMessage) {
    WorkerHarness h;
    const std::string message = std::string(148, 'm') + " and the end that says why";
    EXPECT_TRUE(h.display.countdown(message));
    EXPECT_EQ(h.status_lines().front(), " (9) ERROR, " + std::string(148, 'm'));
    EXPECT_EQ(h.window.text(control::kFullMessage), " ERROR, " + message);
}

TEST(Countdown, TerminatedWorkerStopsCounting) {
    WorkerHarness h;
    h.clock.on_sleep = [&](int) { h.gate.terminate(); };
    EXPECT_FALSE(h.display.countdown("msg", &h.gate));
    EXPECT_EQ(h.status_lines(), std::vector<std::string>{" (9) ERROR, msg"});
}

}  // namespace
}  // namespace vomex
