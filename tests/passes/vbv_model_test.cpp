#include "passes/vbv_model.h"

#include <gtest/gtest.h>

#include <vector>

#include "passes/group_structure.h"

namespace vomex {
namespace {

constexpr PictureType I = PictureType::I;
constexpr PictureType P = PictureType::P;
constexpr PictureType B = PictureType::B;

// One group as the pass handles it: begin, then check and code again (same
// sizes) until accepted. Returns the number of codings.
int check_until_accepted(VbvModel& model, const std::vector<VbvPicture>& group) {
    const VbvAnchors anchors = save_vbv_anchors(model);
    begin_vbv_group(model);
    for (int codings = 1;; ++codings) {
        if (!check_vbv_group(model, group, 5.0f).recode) return codings;
        restore_vbv_anchors(model, anchors);
    }
}

TEST(VbvModel, PictureWindowOverAnchorsAndTheLastB) {
    VbvModel m;
    EXPECT_FALSE(check_vbv_picture(m, 1'000'000, I));
    EXPECT_EQ(m.window, 1'000'000);
    EXPECT_FALSE(check_vbv_picture(m, 800'000, B));
    EXPECT_EQ(m.window, 1'800'000);
    EXPECT_TRUE(check_vbv_picture(m, 835'009, B));  // replaces the B: 1,835,009 > 1,835,008
    EXPECT_EQ(m.found, 1);
    EXPECT_FALSE(check_vbv_picture(m, 835'008, P));  // the B leaves the window
    EXPECT_EQ(m.older_anchor, 1'000'000);
    EXPECT_EQ(m.b_size, 0);
    EXPECT_EQ(m.window, 1'835'008);  // exactly the buffer fits
    EXPECT_FALSE(check_vbv_picture(m, 100, P));
    EXPECT_EQ(m.window, 835'108);
}

TEST(VbvModel, LargeIThenPRaisesTheIPicture) {
    // I 1,000,000 + P 900,000 = 1,900,000 bits in the window.
    for (const auto& [mean, step] : {std::pair{5.0f, 0.5f}, {8.0f, 0.5f}, {8.5f, 1.0f}}) {
        VbvModel m;
        begin_vbv_group(m);
        const std::vector<VbvPicture> group = {{I, 1'000'000}, {P, 900'000}, {B, 10}};
        const VbvVerdict v = check_vbv_group(m, group, mean);
        EXPECT_TRUE(v.recode);
        EXPECT_EQ(v.raise, 0);
        EXPECT_EQ(v.step, step) << mean;
        EXPECT_EQ(m.detected, 1);
        EXPECT_EQ(m.fixed, 0);
        EXPECT_EQ(m.retries, 1);
        EXPECT_EQ(m.b_size, 0);  // the scan stopped at the P-picture
    }
}

TEST(VbvModel, LargestPictureOfTheWindowWithItsTieRules) {
    struct Case {
        const char* what;
        std::vector<VbvPicture> previous;  // an accepted group before
        std::vector<VbvPicture> group;
        int raise;
    };
    const Case cases[] = {
        {"equal anchors: the older one", {}, {{I, 1'000'000}, {P, 1'000'000}}, 0},
        {"larger newer anchor", {}, {{I, 900'000}, {P, 1'000'000}}, 1},
        {"B largest", {}, {{I, 600'000}, {P, 600'000}, {B, 700'000}}, 2},
        {"all equal: the older anchor", {}, {{I, 620'000}, {P, 620'000}, {B, 620'000}}, 0},
        {"newer anchor equal to B: the B", {}, {{I, 500'000}, {P, 670'000}, {B, 670'000}}, 2},
        {"older anchor from the group before counts 0", {{I, 1'000'000}}, {{I, 900'000}}, 0},
        {"older anchor from the group before, newer one from this group",
         {{I, 100}, {P, 1'000'000}},
         {{I, 700'000}, {B, 200'000}},
         0},
        {"newer anchor of a later span",
         {},
         {{I, 10}, {P, 900'000}, {B, 10}, {P, 910'000}, {B, 100'000}},
         3},
    };
    for (const Case& c : cases) {
        VbvModel m;
        ASSERT_EQ(check_until_accepted(m, c.previous), 1) << c.what;
        begin_vbv_group(m);
        const VbvVerdict v = check_vbv_group(m, c.group, 5.0f);
        EXPECT_TRUE(v.recode) << c.what;
        EXPECT_EQ(v.raise, c.raise) << c.what;
    }
}

TEST(VbvModel, RecodedGroupStartsFromTheAnchorsBeforeIt) {
    VbvModel m;
    ASSERT_EQ(check_until_accepted(m, {{I, 100}, {P, 800'000}}), 1);
    const VbvAnchors anchors = save_vbv_anchors(m);
    begin_vbv_group(m);
    // 800,000 + 1,100,000 underflows; the smaller re-coding fits.
    EXPECT_TRUE(check_vbv_group(m, std::vector<VbvPicture>{{I, 1'100'000}, {P, 10}}, 5.0f).recode);
    restore_vbv_anchors(m, anchors);
    EXPECT_FALSE(check_vbv_group(m, std::vector<VbvPicture>{{I, 1'000'000}, {P, 10}}, 5.0f).recode);
    EXPECT_EQ(m.detected, 1);
    EXPECT_EQ(m.fixed, 1);
    EXPECT_EQ(m.older_anchor, 1'000'000);
    EXPECT_EQ(m.newer_anchor, 10);
}

TEST(VbvModel, ExhaustedGroupIsAcceptedAfter32RecodingsWithOneUnderflowNotFixed) {
    VbvModel m;
    // An I-picture larger than the buffer on its own: no coarser quantizer helps.
    const std::vector<VbvPicture> group = {{I, 2'000'000}, {P, 800'000}, {P, 700'000}};
    EXPECT_EQ(check_until_accepted(m, group), 33);  // the first coding and 32 re-codings
    EXPECT_EQ(m.detected, 33);
    EXPECT_EQ(m.fixed, 32);
    // The rest of the accepted group still went through the window.
    EXPECT_EQ(m.older_anchor, 800'000);
    EXPECT_EQ(m.newer_anchor, 700'000);

    // The next group starts with a fresh retry count; its I-picture meets the
    // real anchors of the exhausted group (700,000 + 1,200,000).
    EXPECT_EQ(check_until_accepted(m, {{I, 1'200'000}}), 33);
    EXPECT_EQ(check_until_accepted(m, {{P, 500'000}, {B, 100}}), 1);
    EXPECT_EQ(m.detected, 66);
    EXPECT_EQ(m.fixed, 64);
}

TEST(VbvModel, ResetClearsEverything) {
    VbvModel m;
    check_until_accepted(m, {{I, 2'000'000}});
    reset_vbv(m);
    EXPECT_EQ(m.detected, 0);
    EXPECT_EQ(m.fixed, 0);
    EXPECT_EQ(m.newer_anchor, 0);
    EXPECT_EQ(m.window, 0);
}

}  // namespace
}  // namespace vomex
