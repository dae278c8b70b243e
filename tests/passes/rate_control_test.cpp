#include "passes/rate_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "passes/group_structure.h"

namespace vomex {
namespace {

TEST(RateControl, RetryParametersBySearchLevelAndBitrateClass) {
    struct Case {
        int level, bitrate_class;
        int retries;
        float k, tolerance;
    };
    const Case cases[] = {
        {1, 1, 2, 4.0f, 0.24f}, {1, 4, 2, 4.0f, 0.32f}, {1, 6, 2, 4.0f, 0.4f},
        {2, 2, 3, 2.0f, 0.2f},  {2, 4, 3, 2.0f, 0.24f}, {3, 3, 3, 2.0f, 0.24f},
        {3, 5, 3, 2.0f, 0.28f}, {4, 1, 8, 1.0f, 0.12f}, {4, 3, 8, 1.0f, 0.16f},
        {4, 6, 8, 1.0f, 0.2f},
    };
    for (const Case& c : cases) {
        const RetryParameters p = retry_parameters(c.level, c.bitrate_class);
        EXPECT_EQ(p.max_size_retries, c.retries) << c.level << "/" << c.bitrate_class;
        EXPECT_FLOAT_EQ(p.oversize_multiplier, c.k) << c.level << "/" << c.bitrate_class;
        EXPECT_FLOAT_EQ(p.tolerance, c.tolerance) << c.level << "/" << c.bitrate_class;
    }
}

TEST(RateControl, QuantizerCurve) {
    // Polynomial values worked out by hand from the coefficients.
    EXPECT_NEAR(quantizer_for_ratio(1.0), 4.046537, 1e-5);
    EXPECT_NEAR(quantizer_for_ratio(2.0), 1.580213, 1e-5);
    EXPECT_NEAR(quantizer_for_ratio(3.0), 0.838186, 1e-5);  // still the polynomial
    EXPECT_FLOAT_EQ(quantizer_for_ratio(3.0001), 0.8f);
    EXPECT_FLOAT_EQ(quantizer_for_ratio(100.0), 0.8f);
    EXPECT_NEAR(quantizer_for_ratio(0.1), 26.1, 1e-5);  // 35.9 - 9.8
    EXPECT_FLOAT_EQ(quantizer_for_ratio(0.04), 31.0f);  // 31.98 capped
    EXPECT_FLOAT_EQ(quantizer_for_ratio(0.0), 31.0f);
    // Fewer bits wanted, coarser quantizer, all the way along the curve.
    float previous = quantizer_for_ratio(0.2);
    for (double x = 0.25; x <= 3.0; x += 0.05) {
        const float q = quantizer_for_ratio(x);
        EXPECT_LT(q, previous) << x;
        previous = q;
    }
}

TEST(RateControl, QuantizerCurveBelowTheFloorKeepsFallingAsOneOverX) {
    for (const double x : {0.1, 1.0, 2.0, 3.0}) {
        EXPECT_FLOAT_EQ(quantizer_for_ratio_below_floor(x), quantizer_for_ratio(x)) << x;
    }
    EXPECT_NEAR(quantizer_for_ratio_below_floor(3.0001), 0.8, 1e-4);
    EXPECT_FLOAT_EQ(quantizer_for_ratio_below_floor(6.0), 0.4f);
    EXPECT_FLOAT_EQ(quantizer_for_ratio_below_floor(24.0), 0.1f);
}

TEST(RateControl, GopQuantizerFollowsTheRulesBelowTheFloorOnlyWhenAsked) {
    // Target 6 x pass 1 and the maximum 8 x: the designed curve holds q_g at
    // its finest value, the continued one gives 0.8 x 3 / 6 (the maximum's
    // 0.8 x 3 / 8 does not bind).
    GopQuantInputs in;
    in.n = 25;
    in.first_pass_bytes = 100'000;
    in.target_bytes = 600'000;
    in.bitrate = 4'800'000;
    in.max_bitrate = 6'400'000;
    in.mb_count = 1620;
    RateControlState designed;
    EXPECT_FLOAT_EQ(gop_quantizer(designed, in), 0.8f);
    in.below_floor = true;
    RateControlState continued;
    EXPECT_FLOAT_EQ(gop_quantizer(continued, in), 0.4f);
    // A maximum only twice pass 1 binds as before: w = Q(2), o = 1.25.
    in.max_bitrate = 1'600'000;
    RateControlState held;
    EXPECT_NEAR(gop_quantizer(held, in), 1.580213f / 1.25f, 1e-5);
}

TEST(RateControl, LambdaScaleIsTheFourthPowerOfTheWishBelowTheFloor) {
    struct Case {
        float wanted;
        int quant_min;
        float scale;
    };
    const Case cases[] = {
        {5.0f, 1, 1.0f},    {1.0f, 1, 1.0f}, {0.5f, 1, 0.0625f}, {0.1f, 1, 1e-4f},
        {1.0f, 2, 0.0625f}, {3.0f, 2, 1.0f}, {0.0f, 1, 0.0f},    {-0.5f, 1, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(picture_lambda_scale(c.wanted, c.quant_min), c.scale)
            << c.wanted << " over a floor of " << c.quant_min;
    }
}

TEST(RateControl, DeviationIsWholeBytesPerMacroblockTruncatedTowardZero) {
    EXPECT_EQ(deviation_per_macroblock(2000, 1000, 10), 100);
    EXPECT_EQ(deviation_per_macroblock(1000, 1999, 10), -99);  // -99.9
    EXPECT_EQ(deviation_per_macroblock(1000, 1009, 10), 0);
    EXPECT_EQ(deviation_per_macroblock(int64_t{1} << 40, 0, 1620), (int64_t{1} << 40) / 1620);
}

TEST(RateControl, ThresholdsWidenFarFromTheEnd) {
    EXPECT_EQ(deviation_threshold_scale(0), 1);
    EXPECT_EQ(deviation_threshold_scale(1499), 1);
    EXPECT_EQ(deviation_threshold_scale(1500), 2);
    EXPECT_EQ(deviation_threshold_scale(2999), 2);
    EXPECT_EQ(deviation_threshold_scale(3000), 8);
}

TEST(RateControl, DeviationTable) {
    struct Case {
        std::int64_t d;
        int remaining;
        float p;
        int code;
    };
    const float previous = 1.111f;
    const Case cases[] = {
        {65, 100, 1.3f, 5},
        {64, 100, 1.25f, 4},
        {49, 100, 1.25f, 4},
        {33, 100, 1.2f, 4},
        {25, 100, 1.175f, 3},
        {17, 100, 1.15f, 3},
        {13, 100, 1.125f, 2},
        {9, 100, 1.1f, 2},
        {7, 100, 1.075f, 1},
        {5, 100, 1.05f, 1},
        {3, 100, 1.025f, 0},
        {2, 100, previous, 0},
        {0, 100, previous, 0},
        {-2, 100, previous, 0},
        {-3, 100, 0.975f, 0},
        {-5, 100, 0.95f, -1},
        {-7, 100, 0.925f, -1},
        {-9, 100, 0.9f, -2},
        {-13, 100, 0.875f, -2},
        {-17, 100, 0.85f, -3},
        {-25, 100, 0.825f, -3},
        {-33, 100, 0.8f, -4},
        {-49, 100, 0.775f, -4},
        {-65, 100, 0.75f, -5},
        // Twice the thresholds below 3000 frames, eight times beyond.
        {65, 2000, 1.2f, 4},
        {129, 2000, 1.3f, 5},
        {65, 5000, 1.1f, 2},
        {-513, 5000, 0.75f, -5},
        {16, 5000, previous, 0},
        {17, 5000, 1.025f, 0},
    };
    for (const Case& c : cases) {
        const DeviationClass r = classify_deviation(c.d, c.remaining, previous);
        EXPECT_FLOAT_EQ(r.p, c.p) << "d " << c.d << " remaining " << c.remaining;
        EXPECT_EQ(r.code, c.code) << "d " << c.d << " remaining " << c.remaining;
    }
}

TEST(RateControl, MaximumRateDivisor) {
    EXPECT_FLOAT_EQ(max_rate_divisor(5'000'000, 8'000'000), 1.0f);
    EXPECT_FLOAT_EQ(max_rate_divisor(5'000'000, 7'500'000), 1.0f);       // exactly 1.5
    EXPECT_NEAR(max_rate_divisor(5'000'000, 7'000'000), 1.0875f, 1e-6);  // 7 / 80 + 1
    EXPECT_FLOAT_EQ(max_rate_divisor(5'000'000, 5'100'000), 1.25f);      // 2.275 capped
    EXPECT_FLOAT_EQ(max_rate_divisor(5'000'000, 5'000'000), 1.25f);      // no room at all
}

// A GOP of 25 frames at 25 frames/s: bytes * 8 bit/s.
GopQuantInputs gop(int g, std::int64_t first_pass, std::int64_t target) {
    GopQuantInputs in;
    in.g = g;
    in.n = 25;
    in.frame_rate = 25.0;
    in.first_pass_bytes = first_pass;
    in.target_bytes = target;
    in.bitrate = 5'000'000;
    in.max_bitrate = 8'000'000;
    in.mb_count = 1620;
    in.frames_remaining = 100;
    return in;
}

TEST(RateControl, FirstGopQuantizerFromTheRatioAndTheMaximum) {
    RateControlState state;
    // Target equal to pass 1: Q(1); the maximum (Q(10) = 0.8) does not bind.
    EXPECT_NEAR(gop_quantizer(state, gop(1, 100'000, 100'000)), 4.046537f, 1e-5);
    EXPECT_FLOAT_EQ(state.v, 1.0f);
    EXPECT_EQ(state.history_index, 1);

    // Three times the pass-1 bits wanted, but pass 1 was at the maximum
    // already: Q(1) from the maximum wins over Q(3).
    EXPECT_NEAR(gop_quantizer(state, gop(1, 1'000'000, 3'000'000)), 4.046537f, 1e-5);
    GopQuantInputs tight = gop(1, 1'000'000, 3'000'000);
    tight.bitrate = tight.max_bitrate;
    EXPECT_NEAR(gop_quantizer(state, tight), 4.046537f / 1.25f, 1e-5);
}

TEST(RateControl, SecondGopSeedsTheHistoryWithTheLongTermMultiplier) {
    RateControlState state;
    state.v = 1.2f;  // as the first GOP's size retries left it
    GopQuantInputs in = gop(2, 100'000, 100'000);
    in.previous_cumulative = 100'000;
    state.written_bytes = 100'000;  // on target: p stays 1.0
    EXPECT_NEAR(gop_quantizer(state, in), 4.046537f * 1.2f, 1e-5);
    EXPECT_FLOAT_EQ(state.p, 1.0f);
    EXPECT_EQ(state.history_index, 2);
    EXPECT_FLOAT_EQ(state.history[0], 1.0f);
    EXPECT_FLOAT_EQ(state.history[5], 1.2f);
    EXPECT_NEAR(state.v, 7.0f / 6.0f, 1e-6);  // (1.0 + 5 x 1.2) / 6
}

TEST(RateControl, StrongDeviationsPushTheLongTermMultiplier) {
    // 65 bytes per macroblock over the cumulative target.
    RateControlState over;
    GopQuantInputs in = gop(3, 100'000, 100'000);
    in.previous_cumulative = 1'000'000;
    over.written_bytes = 1'000'000 + 65 * 1620;
    EXPECT_NEAR(gop_quantizer(over, in), 4.046537f * 1.3f, 1e-5);  // old v = 1.0
    EXPECT_EQ(over.code, 5);
    EXPECT_NEAR(over.v, (1.3f + 5.0f) / 6.0f * 1.15f, 1e-5);

    RateControlState under;
    under.written_bytes = 1'000'000 - 65 * 1620;
    EXPECT_NEAR(gop_quantizer(under, in), 4.046537f * 0.75f, 1e-5);
    EXPECT_EQ(under.code, -5);
    EXPECT_NEAR(under.v, (0.75f + 5.0f) / 6.0f * 0.85f, 1e-5);

    // The mean is clamped before the push, and a clamped mean is not pushed:
    // (1.3 + 5 x 2.2) / 6 = 2.05 stays at 2.0.
    RateControlState high;
    high.v = 2.0f;
    high.history.fill(2.2f);
    high.written_bytes = over.written_bytes;
    gop_quantizer(high, in);
    EXPECT_FLOAT_EQ(high.v, 2.0f);
}

TEST(RateControl, HistoryIsARingOfSix) {
    RateControlState state;
    for (int g = 1; g <= 8; ++g) gop_quantizer(state, gop(g, 100'000, 100'000));
    EXPECT_EQ(state.history_index, 2);  // seven stores from g = 2 on: 2 ... 6, 1, 2
}

TEST(RateControl, CorrectionScalesTheCurveEstimateOnly) {
    RateControlState state;
    state.estimate_correction = 1.5f;
    EXPECT_NEAR(gop_quantizer(state, gop(1, 100'000, 100'000)), 4.046537f * 1.5f, 1e-5);
    // The quantizer at the maximum bitrate is a floor the correction leaves alone.
    state.estimate_correction = 0.25f;
    EXPECT_NEAR(gop_quantizer(state, gop(1, 1'000'000, 3'000'000)), 4.046537f, 1e-5);
}

TEST(RateControl, SpreadTargetSharesTheMissOverTheGopsLeft) {
    struct Case {
        std::int64_t target, written, previous, total, expected;
    };
    const Case cases[] = {
        {1000, 0, 0, 10'000, 1000},            // GOP 1: nothing written yet
        {1000, 5000, 5000, 10'000, 1000},      // on target
        {1000, 5500, 5000, 10'000, 900},       // 500 over, 5000 left to plan: x 0.9
        {1000, 4500, 5000, 10'000, 1100},      // 500 under: x 1.1
        {1000, 9900, 5000, 10'000, 500},       // never below half
        {1000, 0, 5000, 10'000, 2000},         // never above double
        {1000, 10'000, 10'000, 10'000, 1000},  // nothing planned is left
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spread_target(c.target, c.written, c.previous, c.total), c.expected)
            << c.written << " written of " << c.previous;
    }
}

TEST(RateControl, CorrectionLearnsWhileTheStreamStaysOffItsTargetOnOneSide) {
    struct Case {
        const char* what;
        int side_before;
        std::int64_t written, gop_bytes;
        float expected;
        int side_after;
    };
    // The GOP's target is 1000 bytes and C[g] 10,000 in every case; the
    // correction takes the square root of the GOP's miss.
    const Case cases[] = {
        {"over, stream 2 % over again", 1, 10'200, 1210, 1.1f, 1},
        {"under, stream 2 % under again", -1, 9800, 810, 0.9f, -1},
        {"over while the stream stays under", -1, 9800, 1210, 1.1f, -1},
        {"stream 2 % over for the first time", 0, 10'200, 1210, 1.0f, 1},
        {"stream back within 1 %", 1, 10'090, 810, 1.0f, 0},
        {"stream crossed to the other side", 1, 9800, 810, 1.0f, -1},
    };
    for (const Case& c : cases) {
        RateControlState state;
        state.last_miss_side = c.side_before;
        state.written_bytes = c.written;
        learn_estimate_correction(state, c.gop_bytes, 1000, 10'000);
        EXPECT_FLOAT_EQ(state.estimate_correction, c.expected) << c.what;
        EXPECT_EQ(state.last_miss_side, c.side_after) << c.what;
    }
    // The correction builds up over GOPs and stays within 0.25 ... 4.
    RateControlState state;
    state.written_bytes = 20'000;
    for (int g = 0; g < 20; ++g) learn_estimate_correction(state, 2000, 1000, 10'000);
    EXPECT_FLOAT_EQ(state.estimate_correction, 4.0f);
    state.written_bytes = 1000;
    for (int g = 0; g < 20; ++g) learn_estimate_correction(state, 100, 1000, 10'000);
    EXPECT_FLOAT_EQ(state.estimate_correction, 0.25f);
}

TEST(RateControl, LastGopIsCodedAgainWhileTheStreamWouldEndOverItsTotal) {
    const RetryParameters params = retry_parameters(2, 4);  // three retries
    struct Case {
        std::int64_t stream_bytes;
        int retries_made;
        bool retried;
    };
    const Case cases[] = {
        {101'000, 0, false},  // exactly 1 % over: accepted
        {101'001, 0, true},  {101'001, 2, true},
        {101'001, 3, false},  // the table's retries are used up
        {90'000, 0, false},   // under is left to the designed size retry
    };
    for (const Case& c : cases) {
        float q_g = 10.0f;
        EXPECT_EQ(last_gop_retry(q_g, c.stream_bytes, 100'000, c.retries_made, params), c.retried)
            << c.stream_bytes << " after " << c.retries_made;
        EXPECT_FLOAT_EQ(q_g, c.retried ? 11.0f : 10.0f);
    }
}

TEST(RateControl, TypeFactorsByBitrateClassAndCode) {
    struct Case {
        int bitrate_class, code;
        float i, b;
    };
    const Case cases[] = {
        {1, 0, 1.25f, 0.94f}, {1, -5, 1.25f, 0.94f},  {2, 3, 1.15f, 0.98f},  {3, -4, 1.05f, 1.2f},
        {4, -5, 1.03f, 1.3f}, {4, -4, 1.03f, 1.325f}, {5, -3, 1.01f, 1.35f}, {5, -2, 1.01f, 1.375f},
        {6, -1, 1.0f, 1.39f}, {6, 0, 1.0f, 1.4f},     {4, 5, 1.03f, 1.4f},
    };
    for (const Case& c : cases) {
        const TypeFactors f = type_factors(c.bitrate_class, c.code);
        EXPECT_FLOAT_EQ(f.i, c.i) << c.bitrate_class << "/" << c.code;
        EXPECT_FLOAT_EQ(f.p, 1.0f) << c.bitrate_class << "/" << c.code;
        EXPECT_FLOAT_EQ(f.b, c.b) << c.bitrate_class << "/" << c.code;
    }
}

TEST(RateControl, PictureQuantizerAddsAfterTheFactorAndClamps) {
    const TypeFactors f{1.25f, 1.0f, 0.94f};
    EXPECT_FLOAT_EQ(picture_quantizer(4.0f, f, PictureType::I, 0.0f, 1, 31), 5.0f);
    EXPECT_FLOAT_EQ(picture_quantizer(4.0f, f, PictureType::P, 0.5f, 1, 31), 4.5f);
    EXPECT_FLOAT_EQ(picture_quantizer(4.0f, f, PictureType::B, 1.0f, 1, 31), 4.76f);
    EXPECT_FLOAT_EQ(picture_quantizer(30.0f, f, PictureType::I, 0.0f, 1, 31), 31.0f);
    EXPECT_FLOAT_EQ(picture_quantizer(0.8f, f, PictureType::B, 0.0f, 2, 31), 2.0f);
}

TEST(RateControl, GopBytesAndMiss) {
    EXPECT_EQ(gop_bytes_of_bits(0), 0);
    EXPECT_EQ(gop_bytes_of_bits(8), 1);
    EXPECT_EQ(gop_bytes_of_bits(9), 2);
    EXPECT_FLOAT_EQ(relative_miss(130, 100), 0.3f);
    EXPECT_FLOAT_EQ(relative_miss(50, 100), -0.5f);
}

TEST(RateControl, LaterGopSizeRetries) {
    const RetryParameters level2_class4 = retry_parameters(2, 4);  // tolerance 0.24, K 2
    struct Case {
        float rel;
        float v;
        bool retry;
        float q_after, v_after;
    };
    const Case cases[] = {
        {0.30f, 1.0f, false, 4.0f, 1.0f},  // 0.30 < 0.48: accepted
        {0.48f, 1.0f, false, 4.0f, 1.0f},
        {0.50f, 1.0f, true, 4.4f, 1.1f},
        {0.50f, 1.95f, true, 4.4f, 2.0f},  // v capped at 2
        {0.50f, 1.995f, false, 4.0f, 1.995f},
        {-0.24f, 1.0f, false, 4.0f, 1.0f},  // not below the tolerance
        {-0.25f, 1.0f, true, 3.6f, 0.9f},
        {-0.25f, 0.52f, true, 3.6f, 0.5f},  // v held at 0.5
        {-0.25f, 0.505f, false, 4.0f, 0.505f},
    };
    for (const Case& c : cases) {
        RateControlState state;
        state.v = c.v;
        float q = 4.0f;
        EXPECT_EQ(size_retry(state, q, c.rel, 2, 0, level2_class4), c.retry) << c.rel << " " << c.v;
        EXPECT_FLOAT_EQ(q, c.q_after) << c.rel << " " << c.v;
        EXPECT_FLOAT_EQ(state.v, c.v_after) << c.rel << " " << c.v;
    }
}

TEST(RateControl, FiftyPercentOverIsRetriedThreeTimesAtLevelTwo) {
    const RetryParameters params = retry_parameters(2, 4);
    RateControlState state;
    float q = 4.0f;
    int retries = 0;
    while (size_retry(state, q, 0.5f, 5, retries, params)) ++retries;
    EXPECT_EQ(retries, 3);
    EXPECT_NEAR(q, 4.0f * 1.1f * 1.1f * 1.1f, 1e-5);
}

TEST(RateControl, FirstGopRetriesTenTimesWithoutTheTableTolerance) {
    const RetryParameters params = retry_parameters(4, 1);
    RateControlState state;
    float q = 4.0f;
    int retries = 0;
    // 11 % under: beyond the first GOP's 10 %, inside the later tolerance.
    while (size_retry(state, q, -0.11f, 1, retries, params)) ++retries;
    EXPECT_EQ(retries, 7);  // v falls below 0.5 after 0.9^7
    EXPECT_LT(state.v, 0.5f);

    RateControlState over;
    float q_over = 4.0f;
    retries = 0;
    while (size_retry(over, q_over, 0.2f, 1, retries, params)) ++retries;
    EXPECT_EQ(retries, 8);  // 1.1^8 = 2.14 > 2 stops it
    EXPECT_NEAR(over.v, 2.1435888f, 1e-5);

    RateControlState slight;
    float q_slight = 4.0f;
    retries = 0;
    while (size_retry(slight, q_slight, 0.11f, 1, retries, params) && retries < 20) {
        ++retries;
        slight.v = 1.0f;  // keep v inside its range: only the count stops it
    }
    EXPECT_EQ(retries, 10);
}

// -hq retries against GOPs whose size follows q_g^-alpha exactly: the first
// GOP's steps find the target in few codings where the content answers, any
// GOP stops at once where it barely does (a quantizer floor), later GOPs keep
// the designed x0.9 / x1.1, and the first GOP's v moves with its q_g.
TEST(RateControl, MeasuredRetriesFollowTheGopsOwnResponse) {
    const RetryParameters params = retry_parameters(2, 4);  // later GOPs: 0.24, K 2
    struct Case {
        const char* name;
        int g;
        float alpha;      // of the simulated GOP
        float start_rel;  // its miss at q_g 1
        int codings;      // until accepted
        float final_rel;  // at most this far off, either way
    };
    const Case cases[] = {
        {"first GOP 62 % over, alpha 1", 1, 1.0f, 0.625f, 2, 0.001f},
        {"first GOP 62 % over, alpha 1.3", 1, 1.3f, 0.625f, 3, 0.02f},
        {"first GOP 40 % under, alpha 0.7", 1, 0.7f, -0.4f, 3, 0.01f},
        {"first GOP at the floor", 1, 0.1f, -0.23f, 2, 1.0f},
        {"later GOP 60 % over", 5, 1.2f, 0.6f, 2, 0.48f},  // one x1.1 step
        {"later GOP at the floor", 5, 0.15f, -0.34f, 2, 1.0f},
        {"later GOP inside the tolerance", 5, 1.0f, -0.2f, 1, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RateControlState state;
        SizeResponse last;
        float q = 1.0f;
        const auto rel_at = [&](float q_g) {
            return (1.0f + c.start_rel) * std::pow(q_g, -c.alpha) - 1.0f;
        };
        int codings = 1;
        float rel = rel_at(q);
        while (measured_size_retry(state, q, rel, c.g, codings - 1, params, last)) {
            ++codings;
            rel = rel_at(q);
            ASSERT_LT(codings, 12);
        }
        EXPECT_EQ(codings, c.codings);
        EXPECT_LE(std::abs(rel), c.final_rel);
        if (c.g == 1) {
            EXPECT_FLOAT_EQ(state.v, q);
        }
    }
}

// A first step that overshoots (alpha far above the assumed 1) hands over to
// the designed steps, which end inside the first GOP's 10 %; the first step is
// at most a factor 2.
TEST(RateControl, MeasuredRetryOvershootFallsBackToTheDesignedSteps) {
    const RetryParameters params = retry_parameters(2, 4);
    RateControlState state;
    SizeResponse last;
    float q = 3.0f;
    const auto rel_at = [](float q_g) { return 5.0f * std::pow(q_g / 3.0f, -2.7f) - 1.0f; };
    float rel = rel_at(q);
    int codings = 1;
    ASSERT_TRUE(measured_size_retry(state, q, rel, 1, 0, params, last));
    EXPECT_FLOAT_EQ(q, 6.0f);
    EXPECT_FLOAT_EQ(state.v, 2.0f);
    for (rel = rel_at(q), ++codings;
         measured_size_retry(state, q, rel, 1, codings - 1, params, last);
         rel = rel_at(q), ++codings) {
        ASSERT_TRUE(last.crossed);
        ASSERT_LT(codings, 12);
    }
    EXPECT_LE(std::abs(rel), 0.1f);
    EXPECT_NEAR(q, 6.0f * std::pow(0.9f, codings - 2), 1e-4);
}

TEST(RateControl, MaximumRateRaisesTheTypeFactors) {
    const TypeFactors raised = raise_type_factors({1.0f, 1.0f, 1.4f}, 2);
    EXPECT_NEAR(raised.b, 1.4f * 1.21f, 1e-5);
    EXPECT_NEAR(raised.p, 1.1025f, 1e-5);
    EXPECT_NEAR(raised.i, 1.0404f, 1e-5);
    const TypeFactors capped = raise_type_factors({99.0f, 98.0f, 95.0f}, 5);
    EXPECT_FLOAT_EQ(capped.b, 100.0f);
    EXPECT_FLOAT_EQ(capped.p, 100.0f);
    EXPECT_FLOAT_EQ(capped.i, 100.0f);
}

void expect_factors(const TypeFactors& got, const TypeFactors& want, const char* what) {
    EXPECT_NEAR(got.i, want.i, 1e-5) << what;
    EXPECT_NEAR(got.p, want.p, 1e-5) << what;
    EXPECT_NEAR(got.b, want.b, 1e-5) << what;
}

TEST(RateControl, MaximumFitLeavesGroupsThatNeverReachedTheMaximumAlone) {
    MaximumFit fit;
    // Far under, but neither over the maximum before nor aiming at it.
    EXPECT_FALSE(factors_under_maximum(fit, {1.0f, 1.0f, 1.4f}, 0.5, false));
    EXPECT_FALSE(fit.under_known);
    // Aiming at the maximum but within the margin under it.
    EXPECT_FALSE(factors_under_maximum(fit, {1.0f, 1.0f, 1.4f}, 0.99, true));
}

TEST(RateControl, MaximumFitScalesAGroupAimingAtTheMaximumTowardIt) {
    MaximumFit fit;
    const TypeFactors coded{1.0f, 1.0f, 1.4f};
    const auto closer = factors_under_maximum(fit, coded, 0.9, true);
    ASSERT_TRUE(closer);
    expect_factors(*closer, {0.9f, 0.9f, 1.26f}, "scaled by the rate ratio");
    // Far under: no more than the least scale at once.
    MaximumFit far;
    const auto least = factors_under_maximum(far, coded, 0.5, true);
    ASSERT_TRUE(least);
    expect_factors(*least, {0.8f, 0.8f, 1.12f}, "held to the least scale");
}

TEST(RateControl, MaximumFitBisectsBetweenOverAndUnderAndEndsOnAFit) {
    MaximumFit fit;
    const TypeFactors start{1.0f, 1.0f, 1.4f};
    // Over the maximum with nothing under it known: the designed raise.
    const TypeFactors raised = factors_over_maximum(fit, start, 2);
    expect_factors(raised, raise_type_factors(start, 2), "designed raise first");
    // The raise lands 8 % under: halfway back (geometric mean per type).
    const auto half = factors_under_maximum(fit, raised, 0.92, false);
    ASSERT_TRUE(half);
    expect_factors(*half,
                   {std::sqrt(start.i * raised.i), std::sqrt(start.p * raised.p),
                    std::sqrt(start.b * raised.b)},
                   "bisection");
    // That goes over again: between it and the raise that fitted.
    const TypeFactors quarter = factors_over_maximum(fit, *half, 1);
    expect_factors(quarter,
                   {std::sqrt(half->i * raised.i), std::sqrt(half->p * raised.p),
                    std::sqrt(half->b * raised.b)},
                   "bisection after an overshoot");
    // Within the margin: accepted.
    EXPECT_FALSE(factors_under_maximum(fit, quarter, 0.99, false));
    EXPECT_EQ(fit.codings, 2);
}

TEST(RateControl, MaximumFitStopsAfterItsCodingsOnTheLastFactorsThatFitted) {
    // A group 5 % over the maximum at any factor below the designed raise's
    // and 10 % under it from there: every bisection goes over again.
    const TypeFactors start{1.0f, 1.0f, 1.4f};
    const TypeFactors fitted = raise_type_factors(start, 1);
    const auto rate_of = [&](const TypeFactors& f) { return f.b >= fitted.b ? 0.9 : 1.05; };
    MaximumFit fit;
    TypeFactors f = start;
    int codings = 1;
    for (; codings < 20; ++codings) {
        const double rate = rate_of(f);
        if (rate > 1.0) {
            f = factors_over_maximum(fit, f, 1);
            continue;
        }
        const auto closer = factors_under_maximum(fit, f, rate, false);
        if (!closer) break;
        f = *closer;
    }
    expect_factors(f, fitted, "ends on the factors that fitted");
    // The first coding, the designed raise, the fit's codings and the return.
    EXPECT_EQ(codings, 2 + kMaximumFitCodings + 1);
}

TEST(RateControl, MaximumFitGoesBackWhenTheCeilingLetsAFinerCodingOver) {
    MaximumFit fit;
    const TypeFactors fitted{1.0f, 1.0f, 1.4f};
    const auto finer = factors_under_maximum(fit, fitted, 0.9, true);
    ASSERT_TRUE(finer);
    // The limits check accepted the finer coding over the maximum (its
    // quantizers at the ceiling): back to the factors that kept it.
    const auto back = factors_under_maximum(fit, *finer, 1.02, true);
    ASSERT_TRUE(back);
    expect_factors(*back, fitted, "the fitting factors");
    EXPECT_FALSE(factors_under_maximum(fit, fitted, 0.9, true));
    // Over the maximum at the very factors that fitted: nothing to go back to.
    MaximumFit none;
    EXPECT_FALSE(factors_under_maximum(none, fitted, 1.02, true));
}

TEST(RateControl, AcceptingCountsBytesAndKeepsTheFinalQuantizer) {
    RateControlState state;
    accept_gop(state, 1000, 40.0f, 5, true, 11);
    accept_gop(state, 500, 20.0f, 1, false, 11);
    EXPECT_EQ(state.written_bytes, 1500);
    EXPECT_FALSE(state.final_quant_kept);  // the last frame need not be intra

    RateControlState intra;
    accept_gop(intra, 1000, 40.0f, 5, true, 11);
    EXPECT_FALSE(intra.final_quant_kept);
    accept_gop(intra, 500, 15.0f, 1, true, 11);
    EXPECT_TRUE(intra.final_quant_kept);
    EXPECT_FLOAT_EQ(intra.final_quant, 55.0f / 11.0f);  // sum over the whole frame count
}

}  // namespace
}  // namespace vomex
