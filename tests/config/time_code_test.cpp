// GOP time-code labels: non-drop counting at every rate, and at 29.97 the
// drop-frame count, checked against a table and against the rule itself
// (labels enumerated at 30 per second, skipping ;00 and ;01 of every minute
// not divisible by ten).
#include "config/time_code.h"

#include <gtest/gtest.h>

namespace vomex {
namespace {

struct Label {
    std::int64_t frame;
    int fps;
    bool drop;
    TimeCode code;
};

constexpr std::int64_t kDropFrameDay = 24 * 6 * kDropFramesPerTenMinutes;

TEST(TimeCode, TableOfLabels) {
    const Label labels[] = {
        {0, 30, true, {true, 0, 0, 0, 0}},
        {1799, 30, true, {true, 0, 0, 59, 29}},
        {1800, 30, true, {true, 0, 1, 0, 2}},  // ;00 and ;01 of minute 1 skipped
        {1807, 30, true, {true, 0, 1, 0, 9}},
        {3597, 30, true, {true, 0, 1, 59, 29}},
        {3598, 30, true, {true, 0, 2, 0, 2}},
        {17'981, 30, true, {true, 0, 9, 59, 29}},
        {17'982, 30, true, {true, 0, 10, 0, 0}},  // minute 10 keeps ;00 and ;01
        {17'983, 30, true, {true, 0, 10, 0, 1}},
        {19'781, 30, true, {true, 0, 10, 59, 29}},
        {19'782, 30, true, {true, 0, 11, 0, 2}},
        {107'892, 30, true, {true, 1, 0, 0, 0}},
        {kDropFrameDay - 1, 30, true, {true, 23, 59, 59, 29}},
        {kDropFrameDay, 30, true, {true, 0, 0, 0, 0}},  // wraps at 24 hours
        // Non-drop: every label, at the rounded rate.
        {1800, 30, false, {false, 0, 1, 0, 0}},
        {1500, 25, false, {false, 0, 1, 0, 0}},
        {90'255, 25, false, {false, 1, 0, 10, 5}},
        {24 * 61 + 3, 24, false, {false, 0, 1, 1, 3}},
        {60 * 3600 + 59, 60, false, {false, 1, 0, 0, 59}},
    };
    for (const Label& l : labels) {
        SCOPED_TRACE(std::to_string(l.frame) + " at " + std::to_string(l.fps));
        EXPECT_EQ(time_code_of_frame(l.frame, l.fps, l.drop), l.code);
        if (l.frame < kDropFrameDay) {
            const TimeCode& c = l.code;
            EXPECT_EQ(frame_of_time_code(c.hours, c.minutes, c.seconds, c.pictures, l.fps, l.drop),
                      l.frame);
        }
    }
}

// Every label of the first 21 minutes in order, as the rule makes them; the
// k-th one that exists labels frame k, and the skipped ones name no frame.
TEST(TimeCode, DropFrameFollowsTheSkipRule) {
    std::int64_t frame = 0;
    for (int minute = 0; minute < 21; ++minute) {
        for (int second = 0; second < 60; ++second) {
            for (int picture = 0; picture < 30; ++picture) {
                const bool skipped = minute % 10 != 0 && second == 0 && picture < 2;
                const auto named = frame_of_time_code(0, minute, second, picture, 30, true);
                if (skipped) {
                    EXPECT_FALSE(named) << minute << ":" << second << ";" << picture;
                    continue;
                }
                ASSERT_EQ(named, frame) << minute << ":" << second << ";" << picture;
                ASSERT_EQ(time_code_of_frame(frame, 30, true),
                          (TimeCode{true, 0, minute, second, picture}));
                ++frame;
            }
        }
    }
    EXPECT_EQ(frame, 2 * kDropFramesPerTenMinutes + kDropFramesPerMinute + 2);
}

TEST(TimeCode, CarriedPartsNameTheSameLabel) {
    EXPECT_EQ(frame_of_time_code(0, 0, 90, 0, 25, false), 2250);
    EXPECT_EQ(frame_of_time_code(0, 0, 90, 0, 30, true), frame_of_time_code(0, 1, 30, 0, 30, true));
    EXPECT_FALSE(frame_of_time_code(0, 0, 60, 1, 30, true));
    EXPECT_FALSE(frame_of_time_code(0, 0, 0, 1800, 30, true));
    EXPECT_TRUE(frame_of_time_code(0, 59, 60, 0, 30, true));  // 1:00:00;00
}

}  // namespace
}  // namespace vomex
