// The job's progress figures: the speed over the recent window, the time left
// for every pass still to run, and reports at a steady interval, all driven by
// a fake job clock (the times handed in).
#include "passes/progress_meter.h"

#include <gtest/gtest.h>

#include <vector>

namespace vomex {
namespace {

// A pass of `groups` groups of `n` frames, one group every `step` seconds
// from `start`; the times at which a report was due.
std::vector<double> due_times(ProgressMeter& meter, PassIdentity pass, double start, double step,
                              int groups, int n) {
    std::vector<double> due;
    meter.start_pass(pass, start);
    for (int g = 1; g <= groups; ++g) {
        const double now = start + g * step;
        if (meter.group_done(now, g * n, g == groups).due) due.push_back(now);
    }
    return due;
}

TEST(ProgressMeter, ReportsAtASteadyIntervalAndAtThePassEnd) {
    struct Case {
        double step;
        int groups;
        std::vector<double> expected;
    };
    const Case cases[] = {
        // Groups every quarter second: each whole second, and the end.
        {0.25, 10, {1.0, 2.0, 2.5}},
        // Slow groups: every group is at least a second after the last report.
        {1.5, 3, {1.5, 3.0, 4.5}},
        // Groups of 0.4 s: the grid stays on whole seconds (1.2, 2.0, 3.2, 4.0).
        {0.4, 10, {1.2, 2.0, 3.2, 4.0}},
        // A pass shorter than the interval reports once, at its end.
        {0.1, 3, {0.3}},
    };
    for (const Case& c : cases) {
        ProgressMeter meter;
        meter.start_job(1, c.groups * 12);
        const std::vector<double> due =
            due_times(meter, PassIdentity::first, 0.0, c.step, c.groups, 12);
        ASSERT_EQ(due.size(), c.expected.size()) << c.step;
        for (std::size_t i = 0; i < due.size(); ++i) EXPECT_NEAR(due[i], c.expected[i], 1e-9);
    }
}

// A short group after a long one (a scene cut, the last group): the speed is
// frames over their own time, never a group's frames over the previous
// group's time.
TEST(ProgressMeter, SpeedIsTheRecentWindowsFramesOverItsTime) {
    ProgressMeter meter;
    meter.start_job(1, 1000);
    meter.start_pass(PassIdentity::first, 10.0);
    // 100 fps throughout, in groups of very different sizes.
    EXPECT_NEAR(meter.group_done(10.5, 50, false).recent_fps, 100.0, 1e-9);
    EXPECT_NEAR(meter.group_done(10.52, 52, false).recent_fps, 100.0, 1e-6);
    EXPECT_NEAR(meter.group_done(12.0, 200, false).recent_fps, 100.0, 1e-6);
    EXPECT_NEAR(meter.group_done(14.0, 400, false).recent_fps, 100.0, 1e-6);
    // Then slower: 10 frames a second for 4 seconds. The window (3 s) sees
    // only the slow part once it is that old.
    meter.group_done(15.0, 410, false);
    meter.group_done(16.0, 420, false);
    meter.group_done(17.0, 430, false);
    EXPECT_NEAR(meter.group_done(18.0, 440, false).recent_fps, 10.0, 1e-6);
}

TEST(ProgressMeter, TimeLeftCoversEveryPassStillToRun) {
    ProgressMeter meter;
    meter.start_job(2, 400);
    meter.start_pass(PassIdentity::first, 0.0);
    // 100 frames in 1 s: 300 frames of pass 1 and 400 of pass 2 remain.
    EXPECT_EQ(meter.group_done(1.0, 100, false).job_seconds_left, 7);
    meter.start_pass(PassIdentity::second, 5.0);
    // Pass 2 at 200 fps: 200 frames in 1 s leave 200 frames, one second.
    EXPECT_EQ(meter.group_done(6.0, 200, false).job_seconds_left, 1);
    EXPECT_EQ(meter.group_done(7.0, 400, true).job_seconds_left, 0);

    ProgressMeter one_pass;
    one_pass.start_job(1, 400);
    one_pass.start_pass(PassIdentity::first, 0.0);
    EXPECT_EQ(one_pass.group_done(1.0, 100, false).job_seconds_left, 3);
}

}  // namespace
}  // namespace vomex
