// The -hq rate term of motion estimation: vector bits from the standard's
// code lengths, tight f_codes, noise that no longer buys vectors, B
// directions that count their bits, pass 2 refining at its own quantiser, and
// the default path left as designed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "coding/vlc_test_bits.h"
#include "motion/b_direction.h"
#include "motion/vector_rate.h"
#include "motion_bench.h"

namespace vomex::motion_test {
namespace {

MotionVector vec(int x, int y) {
    return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

TEST(VectorBits, LengthsOfMotionCodeSignAndResidual) {
    struct Case {
        int difference, f_code, bits;
    };
    // motion_code lengths 1, 2, 3, 4, 6, 7, 7, 7, 9, 9, 9, 10 ... 10 for 0 ... 16,
    // a sign bit after a non-zero code, then f_code - 1 residual bits.
    const Case cases[] = {
        {0, 1, 1},   {1, 1, 3},    {-1, 1, 3},  {2, 1, 4},    {4, 1, 7},
        {7, 1, 8},   {8, 1, 10},   {15, 1, 11}, {-16, 1, 11}, {16, 1, 11},  // 16 wraps to -16
        {30, 1, 4},  // -15 -> +15 wraps to -2
        {-30, 1, 4}, {0, 3, 1},    {1, 2, 4},   {2, 2, 4},    {3, 2, 5},
        {31, 2, 12}, {-32, 2, 12}, {5, 3, 6},   {-64, 3, 13}, {100, 5, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vector_component_bits(c.difference, c.f_code), c.bits)
            << c.difference << " at f_code " << c.f_code;
    }
}

TEST(VectorBits, EqualWhatTheVectorCoderWrites) {
    for (int f_code = 1; f_code <= 5; ++f_code) {
        const int period = 32 << (f_code - 1);
        for (int d = -period; d <= period; ++d) {
            GopBuffer buffer;
            ASSERT_TRUE(put_vector_component(buffer, d, f_code));
            ASSERT_EQ(vector_component_bits(d, f_code),
                      static_cast<int>(vlc_test::bits_of(buffer).size()))
                << d << " at f_code " << f_code;
        }
    }
}

TEST(VectorBits, BeforeTheFCodesAreKnownEachDifferenceTakesTheSmallestThatHoldsIt) {
    EXPECT_EQ(unbounded_component_bits(0), 1);
    EXPECT_EQ(unbounded_component_bits(15), 11);   // f_code 1
    EXPECT_EQ(unbounded_component_bits(16), 11);   // f_code 2 (code 8), not wrapped to -16
    EXPECT_EQ(unbounded_component_bits(-17), 11);  // f_code 2 (code 9)
    EXPECT_EQ(unbounded_component_bits(40), vector_component_bits(40, 3));
    const VectorRate rate(2.0, {0, 0});
    EXPECT_EQ(rate.bits(vec(0, 0)), 2);
    EXPECT_EQ(rate.bits(vec(1, -16)), 3 + 11);
    EXPECT_EQ(rate.price_of_bits(14), 28);
}

// The lookup covers small differences only; both sides of its edges and
// differences far beyond any f_code's range must count as worked out.
TEST(VectorBits, RateCountsEachComponentAsWorkedOutAtEveryFCode) {
    for (int f_code = 0; f_code <= 9; ++f_code) {
        const auto worked_out = [f_code](int d) {
            return f_code == 0 ? unbounded_component_bits(d) : vector_component_bits(d, f_code);
        };
        const VectorRate rate(1.0, {f_code, f_code});
        for (int d = -5000; d <= 5000; ++d) {
            ASSERT_EQ(rate.bits(vec(d, 0)), worked_out(d) + worked_out(0))
                << "f_code " << f_code << " difference " << d;
            ASSERT_EQ(rate.bits(vec(0, d)), worked_out(0) + worked_out(d))
                << "f_code " << f_code << " difference " << d;
        }
    }
}

TEST(VectorPrice, ZeroInAPPictureIsFreeAndTheDefaultPathPricesNothing) {
    const VectorRate rate(1.5, {1, 1});
    EXPECT_EQ(VectorPrice(rate, vec(4, 0), true).of(vec(0, 0)), 0);
    EXPECT_EQ(VectorPrice(rate, vec(4, 0), false).of(vec(0, 0)), 12);  // (7 + 1) x 1.5
    EXPECT_EQ(VectorPrice(rate, vec(4, 0), false).of(vec(4, 0)), 3);   // 2 bits x 1.5
    EXPECT_EQ(VectorPrice().of(vec(30, -7)), 0);
    EXPECT_EQ(VectorPrice(VectorRate(), vec(0, 0), false).of(vec(30, -7)), 0);
}

TEST(TightFCode, SmallestRangeHoldingEveryComponent) {
    struct Case {
        int lowest, highest, f_code;
    };
    const Case cases[] = {
        {0, 0, 1},  {-16, 15, 1}, {0, 16, 2},  {-17, 0, 2},  {-32, 31, 2},
        {0, 32, 3}, {-64, 0, 3},  {-65, 0, 4}, {-1, 255, 5}, {-504, 504, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tight_f_code(c.lowest, c.highest), c.f_code) << c.lowest << " " << c.highest;
    }
}

TEST(MquantOfTarget, NearestCodeOnTheNonLinearScale) {
    EXPECT_EQ(mquant_of_target(0.2f), 1);
    EXPECT_EQ(mquant_of_target(4.4f), 4);
    EXPECT_EQ(mquant_of_target(8.6f), 10);   // code 9 -> 10
    EXPECT_EQ(mquant_of_target(16.0f), 24);  // code 16 -> 24
    EXPECT_EQ(mquant_of_target(40.0f), 112);
}

// 128 plus hashed noise of +-amplitude, different for each seed.
std::vector<std::uint8_t> noisy_flat(const EncoderSettings& s, unsigned seed, int amplitude) {
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(s.luma_size));
    for (std::size_t i = 0; i < plane.size(); ++i) {
        const unsigned h = (static_cast<unsigned>(i) * 2654435761u) ^ (seed * 40503u + 977u);
        const unsigned mixed = (h ^ (h >> 15)) * 2246822519u;
        const int noise =
            static_cast<int>((mixed >> 16) % static_cast<unsigned>(2 * amplitude + 1));
        plane[i] = static_cast<std::uint8_t>(128 - amplitude + noise);
    }
    return plane;
}

// Picture 1 an I-picture and picture 2 the same flat grey, each under its own
// small noise: nothing moves.
void put_static_noise(MotionBench& bench) {
    bench.put_luma(1, noisy_flat(bench.settings(), 1, 3));
    bench.put_luma(2, noisy_flat(bench.settings(), 2, 3));
    bench.set_type(1, PictureType::I);
}

int nonzero_vectors(const PictureRecord& p) {
    int n = 0;
    for (int d = 1; d <= p.mb_count; ++d) n += p.macroblock(d).fwd_vector != MotionVector{};
    return n;
}

// Static noisy background at a coarse quantiser: half-sample averages
// low-pass the noise and win by some SAD units, so the designed search buys
// vectors there; at this quantiser their bits cost more than that, and the
// rate term keeps the zero vector, which lets the macroblock be skipped.
TEST(RateTerm, NoiseKeepsTheZeroVector) {
    for (const int level : {1, 2, 4}) {
        SCOPED_TRACE(level);
        int found[2] = {};
        for (const bool hq : {false, true}) {
            MotionBench bench(96, 64, level);
            bench.set_quality_tools(hq);
            put_static_noise(bench);
            bench.estimator().estimate_p_motion({1, 2, 2}, 31.0f);
            ASSERT_FALSE(bench.picture(2).force_intra);
            found[hq] = nonzero_vectors(bench.picture(2));
        }
        EXPECT_GT(found[0], 0) << "the designed search no longer buys vectors for noise";
        EXPECT_EQ(found[1], 0);
    }
}

// Below the quantiser floor the rate control scales the picture's lambda
// down: at scale 0 the vector bits are free again, and the noise buys its
// vectors as in the designed search.
TEST(RateTerm, LambdaScaleZeroTakesTheRateTermAway) {
    MotionBench bench(96, 64, 2);
    bench.set_quality_tools(true);
    put_static_noise(bench);
    bench.estimator().set_lambda_scale(0.0f);
    bench.estimator().estimate_p_motion({1, 2, 2}, 31.0f);
    ASSERT_FALSE(bench.picture(2).force_intra);
    EXPECT_GT(nonzero_vectors(bench.picture(2)), 0);
}

// Real motion is still found: the price only decides between near equals.
TEST(RateTerm, TrueMotionStillWins) {
    MotionBench bench(352, 288, 2);
    bench.set_quality_tools(true);
    bench.put_luma(1, smooth_luma(352, 288, 0.0, 0.0));
    bench.put_luma(2, smooth_luma(352, 288, 1.5, 1.0));  // vector (-3, -2)
    bench.set_type(1, PictureType::I);
    bench.estimator().estimate_p_motion({1, 2, 2}, 8.0f);
    const PictureRecord& p = bench.picture(2);
    int matching = 0;
    for (int d = 1; d <= p.mb_count; ++d) matching += p.macroblock(d).fwd_vector == vec(-3, -2);
    EXPECT_GT(matching, p.mb_count * 9 / 10);
    EXPECT_EQ(p.f_code[0], (std::array<std::int32_t, 2>{1, 1}));
}

// Past and future references differ from the flat source in a few samples
// per macroblock: forward in 2, backward in 3 (a superset, so the average
// also differs in 3). By SAD forward wins; forward's macroblock_type costs one
// bit more than backward's, which outweighs one SAD unit at mquant 8.
TEST(RateTerm, BDirectionCountsTheTypeBits) {
    for (const bool hq : {false, true}) {
        MotionBench bench(64, 48, 2);
        bench.set_quality_tools(hq);
        std::vector<std::uint8_t> past = flat_luma(bench.settings(), 128);
        std::vector<std::uint8_t> future = past;
        for_each_macroblock(bench.settings(), [&](int, int x, int y) {
            const auto at = [&](int dx, int dy) {
                return static_cast<std::size_t>((y + dy) * bench.settings().width + x + dx);
            };
            past[at(3, 3)] = past[at(11, 9)] = 129;
            future[at(3, 3)] = future[at(11, 9)] = future[at(7, 13)] = 129;
        });
        bench.put_luma(1, past);
        bench.put_luma(2, flat_luma(bench.settings(), 128));
        bench.put_luma(3, future);
        bench.set_type(1, PictureType::I);
        bench.set_type(3, PictureType::P);
        bench.estimator().estimate_b_motion({1, 3, 2, 2}, 8.0f);
        const MacroblockRecord& mb = bench.picture(2).macroblocks[5];
        ASSERT_EQ(mb.fwd_vector, vec(0, 0));
        ASSERT_EQ(mb.bwd_vector, vec(0, 0));
        EXPECT_EQ(mb.uses_forward, !hq) << "hq " << hq;
        EXPECT_EQ(mb.uses_backward, hq) << "hq " << hq;
        EXPECT_FALSE(mb.interpolated);
    }
}

// The largest vector is 15 half samples: the designed rule leaves room for
// differences (f_code 2), the tight one does not need it (f_code 1).
TEST(RateTerm, TightFCodeOfLargestFifteen) {
    for (const bool hq : {false, true}) {
        MotionBench bench(352, 288, 2);
        bench.set_quality_tools(hq);
        bench.put_luma(1, smooth_luma(352, 288, 0.0, 0.0));
        bench.put_luma(2, smooth_luma(352, 288, 7.5, -3.0));  // vector (-15, 6)
        bench.set_type(1, PictureType::I);
        bench.estimator().estimate_p_motion({1, 2, 2}, 2.0f);
        const PictureRecord& p = bench.picture(2);
        ASSERT_EQ(p.macroblocks[150].fwd_vector, vec(-15, 6));
        int largest_x = 0;
        for (int d = 1; d <= p.mb_count; ++d) {
            largest_x =
                std::max(largest_x, std::abs(static_cast<int>(p.macroblock(d).fwd_vector.x)));
        }
        ASSERT_EQ(largest_x, 15);
        EXPECT_EQ(p.f_code[0][0], hq ? 1 : 2) << "hq " << hq;
        // The search vectors stored for pass 2 are covered too.
        for (int d = 1; d <= p.mb_count; ++d) {
            const MotionVector v = p.macroblock(d).fwd_search_vector;
            const int f = p.search_f_code[0][0];
            EXPECT_GE(v.x, -(16 << (f - 1)));
            EXPECT_LE(v.x, (16 << (f - 1)) - 1);
        }
    }
}

// A B-picture's f_codes count only the directions its macroblocks use: here
// every macroblock predicts from the future reference alone, so the forward
// vectors (whatever the search found) do not widen anything.
TEST(RateTerm, BFCodesCountOnlyUsedDirections) {
    MotionBench bench(352, 288, 2);
    bench.set_quality_tools(true);
    bench.put_luma(1, noisy_flat(bench.settings(), 7, 40));
    bench.put_luma(2, smooth_luma(352, 288, 0.0, 0.0));
    bench.put_luma(3, smooth_luma(352, 288, 0.0, 0.0));
    bench.set_type(1, PictureType::I);
    bench.set_type(3, PictureType::P);
    bench.estimator().estimate_b_motion({1, 3, 2, 2}, 4.0f);
    const PictureRecord& b = bench.picture(2);
    ASSERT_FALSE(b.force_intra);
    int largest_forward = 0;
    for (int d = 1; d <= b.mb_count; ++d) {
        const MacroblockRecord& mb = b.macroblock(d);
        ASSERT_FALSE(mb.uses_forward) << d;
        largest_forward = std::max({largest_forward, std::abs(static_cast<int>(mb.fwd_vector.x)),
                                    std::abs(static_cast<int>(mb.fwd_vector.y))});
    }
    EXPECT_GT(largest_forward, 16) << "the noise should have sent the forward search far";
    EXPECT_EQ(b.f_code[0], (std::array<std::int32_t, 2>{1, 1}));
    EXPECT_EQ(b.f_code[1], (std::array<std::int32_t, 2>{1, 1}));
}

// Under -hq pass 1 keeps the full-sample vectors for pass 2 at every level,
// and pass 2 refines them again, at the pass-2 quantiser.
TEST(RateTerm, PassTwoRefinesAgainAtEveryLevel) {
    for (const int level : {1, 2, 3}) {
        SCOPED_TRACE(level);
        MotionBench bench(352, 288, level);
        bench.set_quality_tools(true);
        bench.put_luma(1, smooth_luma(352, 288, 0.0, 0.0));
        bench.put_luma(2, smooth_luma(352, 288, 1.5, 1.0));  // vector (-3, -2)
        bench.set_type(1, PictureType::I);
        bench.estimator().estimate_p_motion({1, 2, 2}, 4.0f);
        PictureRecord& p = bench.picture(2);
        MacroblockRecord& mb = p.macroblocks[150];
        ASSERT_EQ(mb.fwd_vector, vec(-3, -2));
        EXPECT_EQ(mb.fwd_search_vector, vec(2 * mb.coarse_vectors[kCoarseForward].x,
                                            2 * mb.coarse_vectors[kCoarseForward].y));
        for (MacroblockRecord& m : p.macroblocks) {
            m.fwd_vector = vec(0, 0);
            m.coarse_vectors = {};
        }
        bench.estimator().set_pass(PassIdentity::second);
        bench.estimator().estimate_p_motion({1, 2, 2}, 4.0f);
        EXPECT_EQ(p.macroblocks[150].fwd_vector, vec(-3, -2));
    }
}

// Pass 2 starts from pass 1's full-sample vectors, which a finer pass-1
// quantiser may have bought for noise; at the coarser pass-2 quantiser the
// zero vector wins them back.
TEST(RateTerm, PassTwoFallsBackToTheZeroVector) {
    MotionBench bench(96, 64, 2);
    bench.set_quality_tools(true);
    put_static_noise(bench);
    PictureRecord& p = bench.picture(2);
    for (MacroblockRecord& mb : p.macroblocks) mb.fwd_search_vector = vec(4, -2);
    bench.estimator().set_pass(PassIdentity::second);
    bench.estimator().estimate_p_motion({1, 2, 2}, 31.0f);
    EXPECT_EQ(nonzero_vectors(p), 0);
    EXPECT_EQ(p.f_code[0], (std::array<std::int32_t, 2>{1, 1}));
}

}  // namespace
}  // namespace vomex::motion_test
