#include "passes/group_decision.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>

#include "config/display_cadence.h"
#include "config/encoder_settings.h"

namespace vomex {
namespace {

// The frames ahead of a group: a cut at `cut` (0 for none, else the distance
// from the group's first frame), the same motion on every frame, and the first
// frame's own metric.
struct Window {
    std::array<std::int32_t, kMaxLookAhead> metric{};
    std::array<std::int32_t, kMaxLookAhead> motion{};
};

Window window(int cut, int motion, std::int32_t first_metric = 0) {
    Window w;
    w.metric.fill(0);
    w.motion.fill(motion);
    w.metric[0] = first_metric;
    if (cut > 0) w.metric[static_cast<std::size_t>(cut)] = kSceneCutMetric;
    return w;
}

GopRules auto_rules() {
    return {};
}

GopRules fixed_rules(int gop_length, int b_frames) {
    GopRules r;
    r.gop_auto = false;
    r.gop_length = gop_length;
    r.b_frames = b_frames;
    return r;
}

GopRules pulldown_rules() {
    EncoderSettings s;
    s.pulldown = true;
    return gop_rules_of(s);
}

GroupChoice decide(const GopRules& rules, const Window& w, int frames_left, GroupHistory& history) {
    return decide_group(rules, w.metric, w.motion, frames_left, history);
}

TEST(GroupDecision, LookAheadLength) {
    EXPECT_EQ(look_ahead_length(auto_rules(), 100), 30);
    EXPECT_EQ(look_ahead_length(auto_rules(), 12), 12);
    EXPECT_EQ(look_ahead_length(fixed_rules(12, 2), 100), 24);
    EXPECT_EQ(look_ahead_length(fixed_rules(36, 2), 100), 72);
    EXPECT_EQ(look_ahead_length(fixed_rules(12, 2), 5), 5);
}

TEST(GroupDecision, DistanceToCutIgnoresTheFirstFrameAndCapsTheMotion) {
    Window w = window(7, 2, 10000);
    w.motion[0] = 99;  // the first frame's own motion never counts
    CutDistance cut = distance_to_cut(w.metric, w.motion, 30, 15);
    EXPECT_EQ(cut.i, 7);
    EXPECT_EQ(cut.motion_sum, 6 * 2);  // frames 1 ... 6

    // No cut: the look-ahead ends the walk; only the first 15 frames count.
    cut = distance_to_cut(window(0, 3).metric, window(0, 3).motion, 30, 15);
    EXPECT_EQ(cut.i, 30);
    EXPECT_EQ(cut.motion_sum, 15 * 3);

    // A metric just under the threshold is no cut.
    w = window(0, 0);
    w.metric[4] = kSceneCutMetric - 1;
    EXPECT_EQ(distance_to_cut(w.metric, w.motion, 30, 15).i, 30);
}

TEST(GroupDecision, MotionClass) {
    struct Case {
        int sum, i, cap, expected;
    };
    const Case cases[] = {
        {14, 30, 15, 1},       // average 0
        {15, 30, 15, 2},       // average 1
        {16 * 15, 30, 15, 2},  // average 16
        {17 * 15, 30, 15, 3},  // average 17
        {17 * 4, 4, 15, 3},    // a near cut: averaged over i frames
        {17 * 4 - 1, 4, 15, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(motion_class(c.sum, c.i, c.cap), c.expected) << c.sum << " / " << c.i;
    }
}

TEST(GroupDecision, ClosedGroups) {
    GopRules detection = auto_rules();
    GopRules no_detection = auto_rules();
    no_detection.scene_change_detection = false;
    GopRules all_closed = no_detection;
    all_closed.closed_gops = true;
    struct Case {
        const GopRules* rules;
        bool flag;
        std::int32_t first_metric;
        bool closed;
    };
    const Case cases[] = {
        {&detection, true, 0, true},  // the flag carried over (first group)
        {&detection, false, 0, false},
        {&detection, false, 17, false},
        {&detection, false, 18, true},  // the group starts a new scene
        {&no_detection, false, 500, false},
        {&no_detection, false, kForcedCutMetric, true},  // chapter mark
        {&all_closed, false, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(group_is_closed(*c.rules, c.flag, c.first_metric), c.closed)
            << c.flag << " " << c.first_metric;
    }
}

TEST(GroupDecision, BalancingTable) {
    struct Case {
        int a, b, m;
        bool closed;
        int expected;  // 0: no balancing
    };
    const Case cases[] = {
        // b = 9, a >= 15
        {15, 9, 0, true, 14},
        {15, 9, 1, true, 13},
        {15, 9, 1, false, 14},
        {15, 9, 2, true, 13},
        {20, 9, 2, false, 12},
        {15, 9, 3, true, 13},
        {15, 9, 3, false, 14},
        // b = 8, a >= 16
        {16, 8, 0, false, 15},
        {16, 8, 1, true, 15},
        {16, 8, 1, false, 14},
        {16, 8, 2, true, 13},
        {16, 8, 2, false, 15},
        {16, 8, 3, false, 15},
        // b = 7, a >= 17
        {17, 7, 0, true, 16},
        {17, 7, 1, true, 15},
        {17, 7, 1, false, 16},
        {17, 7, 2, true, 16},
        {17, 7, 2, false, 15},
        {17, 7, 3, true, 16},
        // b = 6, a = 18
        {18, 6, 0, true, 17},
        {18, 6, 1, true, 17},
        {18, 6, 1, false, 16},
        {18, 6, 2, true, 16},
        {18, 6, 2, false, 15},
        {18, 6, 3, false, 17},
        // No row applies.
        {14, 9, 2, false, 0},
        {15, 8, 2, false, 0},
        {16, 7, 2, false, 0},
        {17, 6, 2, false, 0},
        {19, 6, 2, false, 0},  // b = 6 needs exactly 18
        {15, 10, 2, false, 0},
        {15, 0, 2, true, 0},
    };
    for (const Case& c : cases) {
        const std::optional<int> n = balanced_length(c.a, c.b, c.m, c.closed);
        EXPECT_EQ(n.value_or(0), c.expected)
            << "a " << c.a << " b " << c.b << " m " << c.m << " closed " << c.closed;
    }
}

TEST(GroupDecision, Decisions) {
    struct Case {
        const char* what;
        GopRules rules;
        int cut;
        int motion;
        int frames_left;
        bool closed_flag;
        GroupChoice expected;
    };
    const Case cases[] = {
        // Automatic: a still scene with no cut in 30 frames splits 30 as 15.
        {"auto, no cut", auto_rules(), 0, 0, 100, true, {15, 2, true}},
        {"auto, cut at 20", auto_rules(), 20, 0, 100, true, {12, 2, true}},
        {"auto, moderate motion", auto_rules(), 20, 16, 100, false, {12, 2, false}},
        {"auto, cut at 10", auto_rules(), 10, 5, 100, false, {10, 2, false}},
        {"auto, cut at 15 keeps 15", auto_rules(), 15, 0, 100, false, {15, 2, false}},
        {"auto, cut at 16 splits", auto_rules(), 16, 0, 100, false, {9, 2, false}},
        // Fast motion: one B-picture; split(1, 30) = 14, one more when closed.
        {"auto, fast, closed", auto_rules(), 0, 20, 100, true, {15, 1, true}},
        {"auto, fast, open", auto_rules(), 0, 20, 100, false, {14, 1, false}},
        {"auto, fast, short closed", auto_rules(), 9, 20, 100, true, {9, 1, true}},
        // The end of the range.
        {"auto, 7 left", auto_rules(), 0, 0, 7, false, {7, 2, false}},
        {"auto, 1 left", auto_rules(), 0, 0, 1, false, {1, 2, false}},
        {"auto, 20 left", auto_rules(), 0, 0, 20, false, {12, 2, false}},
        // Fixed groups: split, but never longer than the GOP length.
        {"fixed 12, no cut", fixed_rules(12, 2), 0, 20, 100, true, {12, 2, true}},
        {"fixed 15, cut at 20", fixed_rules(15, 2), 20, 0, 100, false, {12, 2, false}},
        {"fixed 15, cut at 25", fixed_rules(15, 2), 25, 0, 100, false, {15, 2, false}},
        {"fixed 15 b1 closed, no +1", fixed_rules(15, 1), 0, 0, 100, true, {14, 1, true}},
        {"fixed 12, cut at 7", fixed_rules(12, 2), 7, 0, 100, false, {7, 2, false}},
        {"fixed 6 b0, no cut", fixed_rules(6, 0), 0, 0, 100, false, {6, 0, false}},
        {"fixed 6 b0, cut at 9", fixed_rules(6, 0), 9, 0, 100, false, {5, 0, false}},
        {"fixed 36, no cut", fixed_rules(36, 2), 0, 0, 100, false, {36, 2, false}},
        {"fixed 12, 5 left", fixed_rules(12, 2), 0, 0, 5, false, {5, 2, false}},
    };
    for (const Case& c : cases) {
        GroupHistory history;
        history.closed_next = c.closed_flag;
        const GroupChoice got = decide(c.rules, window(c.cut, c.motion), c.frames_left, history);
        EXPECT_EQ(got.n, c.expected.n) << c.what;
        EXPECT_EQ(got.m, c.expected.m) << c.what;
        EXPECT_EQ(got.closed, c.expected.closed) << c.what;
        EXPECT_LE(got.n, c.frames_left) << c.what;
        EXPECT_EQ(history.closed_next, got.closed) << c.what;
    }
}

// A cut right after the encode's first frame leaves no group of one picture:
// the frame joins the group after it. A later group still ends before such
// a cut, and a chapter there always starts a group.
TEST(GroupDecision, TheFirstFrameJoinsTheGroupAfterACutRightBehindIt) {
    for (const auto& [rules, length] : {std::pair{auto_rules(), 15}, {fixed_rules(12, 2), 12}}) {
        GroupHistory history;
        EXPECT_EQ(decide(rules, window(1, 0), 100, history).n, length);
        EXPECT_FALSE(history.first_group);
        EXPECT_EQ(decide(rules, window(1, 0), 100, history).n, 1);

        Window chapter = window(0, 0);
        chapter.metric[1] = kForcedCutMetric;
        GroupHistory first;
        EXPECT_EQ(decide(rules, chapter, 100, first).n, 1);
    }
}

TEST(GroupDecision, BalancingUsesAndUpdatesTheHistory) {
    // After a group of 9, an open automatic group of 15 becomes 12, and 12 is
    // remembered as the previous length.
    GroupHistory history{false, 9, 4};
    GroupChoice got = decide(auto_rules(), window(0, 0), 100, history);
    EXPECT_EQ(got.n, 12);
    EXPECT_EQ(history.previous_length, 12);
    EXPECT_EQ(history.older_length, 9);

    // Without a matching row the chosen length is remembered.
    history = {false, 12, 9};
    got = decide(auto_rules(), window(0, 0), 100, history);
    EXPECT_EQ(got.n, 15);
    EXPECT_EQ(history.previous_length, 15);
    EXPECT_EQ(history.older_length, 12);

    // Fixed length 18 after 6: closed, m = 2 gives 16.
    history = {true, 6, 0};
    got = decide(fixed_rules(18, 2), window(0, 0), 100, history);
    EXPECT_EQ(got.n, 16);
    EXPECT_EQ(history.previous_length, 16);

    // Fixed groups longer than 18 are never balanced and keep no history.
    history = {true, 6, 3};
    got = decide(fixed_rules(20, 2), window(0, 0), 100, history);
    EXPECT_EQ(got.n, 20);  // min(split(2, 40) = 21, 20)
    EXPECT_EQ(history.previous_length, 6);
    EXPECT_EQ(history.older_length, 3);
}

// With pulldown an automatic group shows at most 36 fields wherever it starts
// in the cadence: 14 film frames. A cut beyond that splits the distance as
// usual rather than leaving a one-frame group before it.
TEST(GroupDecision, PulldownKeepsAutomaticGroupsWithinTheDvdFields) {
    EXPECT_EQ(pulldown_rules().longest_auto_group, 14);
    EXPECT_EQ(gop_rules_of(EncoderSettings{}).longest_auto_group, kMaxGroupLength);
    for (const int cut : {0, 2, 9, 14, 15, 16, 20, 25, 29}) {
        for (const int motion : {0, 5, 25}) {
            for (const std::int32_t first_metric : {0, 10000}) {
                for (const int previous : {0, 6, 7, 8, 9, 14}) {
                    GroupHistory history{first_metric != 0, previous, 0};
                    const GroupChoice got =
                        decide(pulldown_rules(), window(cut, motion, first_metric), 100, history);
                    for (int start = 0; start < 4; ++start) {
                        EXPECT_LE(fields_shown(true, start, got.n), 36)
                            << "cut " << cut << " motion " << motion << " after " << previous;
                    }
                    if (cut == 0 || cut > 14) {
                        EXPECT_GE(got.n, 8) << "cut " << cut;
                    }
                }
            }
        }
    }
    GroupHistory history;
    EXPECT_EQ(decide(pulldown_rules(), window(15, 0), 100, history).n, 9);  // split(2, 15)
    history = {};
    EXPECT_EQ(decide(pulldown_rules(), window(0, 0), 100, history).n, 14);
    // A fixed length is coded as asked (the setup warns about it).
    GopRules fixed = pulldown_rules();
    fixed.gop_auto = false;
    fixed.gop_length = 18;
    history = {};
    EXPECT_EQ(decide(fixed, window(0, 0), 100, history).n, 18);
}

}  // namespace
}  // namespace vomex
