#include "passes/preview_schedule.h"

#include <gtest/gtest.h>

#include <vector>

#include "passes/group_structure.h"

namespace vomex {
namespace {

struct Drawing {
    int group;  // 1-based
    int slot;
    bool operator==(const Drawing&) const = default;
};

// Runs a pass of `frames` frames in groups of 12 pictures, two B-pictures
// between references, through the schedule.
std::vector<Drawing> drawings(PreviewMode mode, int frames, bool preview_on = true) {
    PreviewSchedule schedule(mode);
    std::vector<Drawing> out;
    int group_number = 0;
    for (int left = frames; left > 0; left -= 12) {
        const GroupStructure group =
            build_group_structure(group_number == 0, 2, std::min(12, left));
        ++group_number;
        const PreviewChoice choice = schedule.group_coded(group, preview_on);
        if (choice.slot != 0) {
            EXPECT_EQ(choice.mode, mode);
            out.push_back({group_number, choice.slot});
        }
    }
    return out;
}

TEST(PreviewSchedule, TwoPassJobOf100Frames) {
    // Open groups of 12 display B B I B B P B B P B B P and code the I first.
    const GroupStructure open = build_group_structure(false, 2, 12);
    ASSERT_EQ(open.coded(0).type, kPictureI);
    const int i_slot = open.coded(0).slot();
    EXPECT_EQ(i_slot, 4);
    const int last_coded_slot = open.coded(11).slot();
    // Pass 1, source mode: after 36 and 72 pictures (the counter restarts at
    // each drawing; the last 28 do not reach 30), the picture coded last.
    EXPECT_EQ(drawings(PreviewMode::source, 100),
              (std::vector<Drawing>{{3, last_coded_slot}, {6, last_coded_slot}}));
    // Pass 2, coded mode: every second I-picture, the I of that group.
    EXPECT_EQ(drawings(PreviewMode::coded, 100),
              (std::vector<Drawing>{{2, i_slot}, {4, i_slot}, {6, i_slot}, {8, i_slot}}));
}

TEST(PreviewSchedule, CountersRunWhileThePreviewIsOff) {
    PreviewSchedule schedule(PreviewMode::source);
    const GroupStructure group = build_group_structure(true, 0, 12);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(schedule.group_coded(group, false).slot, 0);
    EXPECT_EQ(schedule.pictures(), 48);
    // Switched on: the counter is past the interval, so the next group draws.
    EXPECT_EQ(schedule.group_coded(group, true).slot, group.coded(11).slot());
    EXPECT_EQ(schedule.pictures(), 0);
    EXPECT_TRUE(drawings(PreviewMode::coded, 100, false).empty());
}

}  // namespace
}  // namespace vomex
