#include <gtest/gtest.h>

#include "passes/constant_quantizer.h"

namespace vomex {
namespace {

TEST(CqRules, PictureQuantizers) {
    struct Case {
        CqMbrQuantizers q;
        StateFactors s;
        PictureType type;
        float addition;
        float expected;
    };
    const CqMbrQuantizers base{5.0f, 1.2f, 1.5f, 1, 31};
    const StateFactors s{1.1f, 1.0f, 0.9f};
    const Case cases[] = {
        {base, s, PictureType::I, 0.0f, 5.5f},   // 5 x 1.1
        {base, s, PictureType::P, 0.5f, 6.5f},   // 5 x 1.2 x 1.0 + 0.5
        {base, s, PictureType::B, 0.0f, 6.75f},  // 5 x 1.5 x 0.9
        {base, s, PictureType::B, 1.0f, 7.75f},  // the addition comes after the factors
        {{30.0f, 1.0f, 1.0f, 1, 31}, s, PictureType::I, 0.0f, 31.0f},  // 33 clamped to quant_max
        {{30.0f, 1.0f, 1.0f, 1, 20}, s, PictureType::P, 0.0f, 20.0f},
        {{1.0f, 1.0f, 1.0f, 2, 31}, s, PictureType::I, 0.0f, 2.0f},  // 1.1 raised to quant_min
        // -hq: the I-pictures' own factor before the state factor.
        {{5.0f, 1.2f, 1.5f, 1, 31, 0.8f}, s, PictureType::I, 0.0f, 4.4f},  // 5 x 0.8 x 1.1
        {{5.0f, 1.2f, 1.5f, 1, 31, 0.8f}, s, PictureType::P, 0.0f, 6.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(cq_mbr_picture_quant(c.q, c.s, c.type, c.addition), c.expected, 1e-5)
            << "type " << coding_type_code(c.type) << " nominal " << c.q.nominal;
    }
}

TEST(CqRules, StepsOverTheMaximumRoundHalvesAwayFromZero) {
    struct Case {
        std::int32_t rate;
        int expected;
    };
    const std::int32_t max = 4'000'000;
    const Case cases[] = {
        {6'000'000, 4},  // 1.5 x max: round(2.5) + 1
        {4'000'001, 1},  // just over: round(0) + 1
        {4'400'000, 2},  // round(0.5) + 1
        {4'399'999, 1},  // round(0.4999...) + 1
        {5'200'000, 3},  // round(1.5) + 1
        {8'000'000, 5},  // round(5) + 1 = 6, clamped to 5
        {2'000'000'000, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(max_bitrate_steps(c.rate, max), c.expected) << c.rate;
}

TEST(CqRules, RaisingMultipliesEveryFactorOncePerStep) {
    const StateFactors raised = raise_state_factors({1.0f, 0.9f, 1.0f}, 4);
    EXPECT_NEAR(raised.i, 1.4641, 1e-5);  // 1.1^4
    EXPECT_NEAR(raised.p, 0.9 * 1.4641, 1e-5);
    EXPECT_NEAR(raised.b, 1.4641, 1e-5);
    const StateFactors once = raise_state_factors({}, 1);
    EXPECT_FLOAT_EQ(once.i, 1.1f);
}

TEST(CqRules, RecodingNeedsAllLastQuantizersAtMostHalfBelowTheCeiling) {
    struct Case {
        std::int32_t rate;
        LastQuantizers last;
        int quant_max;
        bool expected;
    };
    const std::int32_t max = 4'000'000;
    const Case cases[] = {
        {4'000'000, {5, 5, 5}, 31, false},  // at the maximum is not over it
        {4'000'001, {5, 5, 5}, 31, true},
        {9'000'000, {30.5f, 30.5f, 30.5f}, 31, true},
        {9'000'000, {5, 30.6f, 5}, 31, false},  // one type beyond 30.5 is enough to stop
        {9'000'000, {31, 31, 31}, 31, false},
        {9'000'000, {12, 0, 0}, 31, true},  // a group without P- and B-pictures
        {9'000'000, {19.5f, 10, 10}, 20, true},
        {9'000'000, {19.6f, 10, 10}, 20, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(max_bitrate_recode_wanted(c.rate, max, c.last, c.quant_max), c.expected)
            << c.rate << " " << c.last[0] << " " << c.last[1] << " " << c.quant_max;
    }
}

TEST(CqRules, SteerBackLadder) {
    struct Case {
        float s_i;
        float expected;
    };
    const Case cases[] = {
        {1.0f, 0.95f},  {0.95f, 0.9f}, {0.9f, 0.85f},
        {0.85f, 0.8f},  {0.8f, 0.75f}, {0.75f, 1.0f},  // the end of the ladder starts it again
        {1.21f, 1.0f},                                 // a raised factor
        {0.955f, 0.9f},                                // within 0.01 of 0.95
        {0.93f, 1.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(next_ladder_factor(c.s_i), c.expected) << c.s_i;
}

TEST(CqRules, SteerBackFollowsTheMeanIQuantizer) {
    const StateFactors low{0.9f, 0.9f, 0.9f};
    // Mean 5.0 at nominal 5: back to 1.0.
    StateFactors s = steer_back(low, 10.0f, 2, 5.0f);
    EXPECT_FLOAT_EQ(s.i, 1.0f);
    EXPECT_FLOAT_EQ(s.b, 1.0f);
    // Mean 5.5: one rung further down, the same for every type.
    s = steer_back(low, 11.0f, 2, 5.0f);
    EXPECT_FLOAT_EQ(s.i, 0.85f);
    EXPECT_FLOAT_EQ(s.p, 0.85f);
    EXPECT_FLOAT_EQ(s.b, 0.85f);
    // A raised factor above the nominal mean drops straight to 1.0.
    s = steer_back({1.331f, 1.331f, 1.331f}, 14.0f, 2, 5.0f);
    EXPECT_FLOAT_EQ(s.i, 1.0f);
}

}  // namespace
}  // namespace vomex
