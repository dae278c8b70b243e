// Picture-level results: f_codes, the whole-picture intra decision, B
// directions with their weights, the level-1 border clamp, and what pass 2
// keeps or refines again.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "motion/b_direction.h"
#include "motion/f_code.h"
#include "motion_bench.h"

namespace vomex::motion_test {
namespace {

// Narrows explicitly to 16 bits, since brace initialisation would reject plain int expressions
// such as twice a coarse component.
MotionVector vec(int x, int y) {
    return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

// An f_code of n covers magnitudes up to 8 << (n - 1), and the smallest such n is wanted. The
// cases sit on both sides of a limit: 8 gives 1 and 9 gives 2, 2048 gives 9 and 2049 gives 10. A
// magnitude of 0 still gives 1, the lowest code.
TEST(FCode, SmallestRangeCoveringTheLargestMagnitude) {
    struct Case {
        int magnitude, f_code;
    };
    for (const Case c : {Case{0, 1}, Case{8, 1}, Case{9, 2}, Case{16, 2}, Case{17, 3}, Case{125, 5},
                         Case{505, 7}, Case{2048, 9}, Case{2049, 10}}) {
        EXPECT_EQ(f_code_for(c.magnitude), c.f_code) << c.magnitude;
    }
}

// Interpolation has to be strictly below both other SADs to win: 100, 100, 99 selects it, while
// 99, 100, 99 stays forward and 100, 99, 99 stays backward. Forward in turn has to be strictly
// below backward.
TEST(BDirection, SmallestWinsBackwardThenForwardOnTies) {
    struct Case {
        std::int32_t forward, backward, interpolated;
        BDirection expected;
    };
    const Case cases[] = {
        {100, 100, 100, BDirection::backward}, {100, 100, 99, BDirection::interpolated},
        {99, 100, 99, BDirection::forward},    {100, 99, 99, BDirection::backward},
        {50, 100, 80, BDirection::forward},    {100, 50, 80, BDirection::backward},
        {0, 0, 0, BDirection::backward},       {300, 200, 100, BDirection::interpolated},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_b_direction(c.forward, c.backward, c.interpolated), c.expected)
            << c.forward << " " << c.backward << " " << c.interpolated;
    }
}

// The weight raises the interpolated SAD and so makes that direction harder to choose. It shrinks
// as the class number grows: 1000 becomes 1100 in class 2 and 1010 in class 4, and classes 5 and 6
// leave the SAD unchanged. Computing in double or rounding to nearest would alter some of these
// results.
TEST(BDirection, InterpolatedWeightIsSinglePrecisionAndTruncated) {
    struct Case {
        std::int32_t sad;
        int bitrate_class;
        std::int32_t weighted;
    };
    // 1.16f is 1.15999997; 25 x 1.16f rounds to the float 29.0 (in double it
    // would stay below 29 and truncate to 28). 1.05f is 1.04999995;
    // 60 x 1.05f is the float 62.999996, truncated to 62.
    for (const Case c : {Case{25, 1, 29}, Case{100, 1, 116}, Case{60, 3, 62}, Case{1000, 2, 1100},
                         Case{1000, 4, 1010}, Case{777, 5, 777}, Case{777, 6, 777}}) {
        EXPECT_EQ(weighted_interpolated_sad(c.sad, c.bitrate_class), c.weighted)
            << c.sad << " class " << c.bitrate_class;
    }
}

// Every B macroblock of a flat picture between flat references offset by
// `past_offset` and `future_offset` grey levels.
struct FlatB {
    int past_offset, future_offset;
    // An interpolated macroblock has both direction flags set as well, so the three flags are
    // compared together.
    bool uses_forward, uses_backward, interpolated;
};

// With flat pictures a SAD is the grey difference times 256, whatever the vector. For offsets 2
// and -1 forward costs 512 and backward 256; the average of 102 and 99 rounds up to 101, which
// also costs 256, and the tie goes to backward. For 1 and 3 the average is 102, costing 512
// against 256 for forward.
TEST(BDirection, WholePictures) {
    const FlatB cases[] = {
        {0, 0, false, true, false},   // all SADs 0: backward
        {2, 2, false, true, false},   // equal forward and backward, interpolated no better
        {2, -2, true, true, true},    // the average matches exactly
        {1, 3, true, false, false},   // forward best
        {2, -1, false, true, false},  // the average (one above) ties backward
    };
    for (const FlatB& c : cases) {
        MotionBench bench(64, 48, 2);
        bench.put_luma(1,
                       flat_luma(bench.settings(), static_cast<std::uint8_t>(100 + c.past_offset)));
        bench.put_luma(2, flat_luma(bench.settings(), 100));
        bench.put_luma(
            3, flat_luma(bench.settings(), static_cast<std::uint8_t>(100 + c.future_offset)));
        bench.set_type(1, PictureType::I);
        bench.set_type(3, PictureType::P);
        // The reference slots come first, past 1 and future 3, followed by slot 2 for the
        // B-picture being estimated.
        bench.estimator().estimate_b_motion({1, 3, 2, 2}, kTargetQuant);
        for (int i = 0; i < bench.settings().mb_count; ++i) {
            const MacroblockRecord& mb = bench.picture(2).macroblocks[static_cast<std::size_t>(i)];
            ASSERT_EQ(mb.uses_forward, c.uses_forward) << c.past_offset << " " << c.future_offset;
            ASSERT_EQ(mb.uses_backward, c.uses_backward);
            ASSERT_EQ(mb.interpolated, c.interpolated);
        }
    }
}

// Flat references `offset` grey levels from the flat source: every SAD, and
// so every best SAD, is offset x 256 per macroblock, a mean of `offset`.
TEST(IntraDecision, PPicturesAbove12AndBPicturesAbove14PerSample) {
    struct Case {
        bool b_picture;
        int offset;
        bool intra;
    };
    for (const Case c : {Case{false, 12, false}, Case{false, 13, true}, Case{false, -13, true},
                         Case{true, 13, false}, Case{true, 14, false}, Case{true, 15, true}}) {
        // No vector can lower the SAD of a flat reference, so the differing searches of these
        // levels must all reach the same decision.
        for (const int level : {1, 2, 4}) {
            MotionBench bench(48, 32, level);
            const auto reference =
                flat_luma(bench.settings(), static_cast<std::uint8_t>(100 + c.offset));
            bench.put_luma(1, reference);
            bench.put_luma(2, flat_luma(bench.settings(), 100));
            // The future reference equals the past one, so their average is off by the same amount
            // and interpolation cannot bring a B-picture below its limit.
            bench.put_luma(3, reference);
            bench.set_type(1, PictureType::I);
            bench.set_type(3, PictureType::I);
            if (c.b_picture) {
                bench.estimator().estimate_b_motion({1, 3, 2, 2}, kTargetQuant);
            } else {
                bench.estimator().estimate_p_motion({1, 2, 2}, kTargetQuant);
            }
            EXPECT_EQ(bench.picture(2).force_intra, c.intra)
                << (c.b_picture ? "B" : "P") << " offset " << c.offset << " level " << level;
        }
    }
}

TEST(StaticScene, LevelOneKeepsCoarseVectorsOneSampleInside) {
    for (const int level : {1, 2}) {
        MotionBench bench(64, 48, level);
        const auto clip = panning_clip(64, 48, 0, 0);
        bench.put_frame(1, clip, 0);
        bench.put_frame(2, clip, 0);
        bench.set_type(1, PictureType::I);
        bench.estimator().estimate_p_motion({1, 2, 2}, kTargetQuant);
        // In a 64 x 48 picture the last macroblock column starts at 48 and the last row at 32. The
        // level 1 limits are 47 and 31, so a zero vector there becomes -1, and at column or row 0
        // it becomes 1. Level 2 has no such margin and keeps zero everywhere.
        for_each_macroblock(bench.settings(), [&](int i, int x, int y) {
            const MotionVector coarse = bench.picture(2)
                                            .macroblocks[static_cast<std::size_t>(i)]
                                            .coarse_vectors[kCoarseForward];
            // Level 1 clamps the zero vector into [1, width - 17] x [1, height - 17].
            const MotionVector expected = level == 1 ? vec(x == 0    ? 1
                                                           : x == 48 ? -1
                                                                     : 0,
                                                           y == 0    ? 1
                                                           : y == 32 ? -1
                                                                     : 0)
                                                     : vec(0, 0);
            EXPECT_EQ(coarse, expected) << "level " << level << " at " << x << "," << y;
        });
        if (level == 2) {
            for (const MacroblockRecord& mb : bench.picture(2).macroblocks) {
                EXPECT_EQ(mb.fwd_vector, vec(0, 0));
                EXPECT_FALSE(mb.uses_forward);  // a zero vector is coded without motion
            }
        }
    }
}

// Vectors count half samples and point back to where the content came from, so a move of (4.5,
// -8.5) samples gives (-9, 17). Macroblock 200 is column 2 of row 9 in a picture 22 macroblocks
// wide, far enough inside for that vector to stay within the reference.
TEST(PMotion, MovedMacroblocksUseForward) {
    MotionBench bench(352, 288, 2);
    bench.put_luma(1, smooth_luma(352, 288, 0.0, 0.0));
    bench.put_luma(2, smooth_luma(352, 288, 4.5, -8.5));  // vector (-9, 17)
    bench.set_type(1, PictureType::I);
    bench.estimator().estimate_p_motion({1, 2, 2}, kTargetQuant);
    const PictureRecord& p = bench.picture(2);
    EXPECT_EQ(p.macroblocks[200].fwd_vector, vec(-9, 17));
    EXPECT_TRUE(p.macroblocks[200].uses_forward);
    // Index 1 is the backward direction, which a P-picture does not use; in MPEG-2 the value 15
    // marks an f_code without vectors.
    EXPECT_EQ(p.f_code[1], (std::array<std::int32_t, 2>{15, 15}));
}

// The content moves by 20 and 12 samples, well past the limits of 6 and 3, so the clamp really
// takes effect. Coarse vectors count whole samples and refined ones half samples, and refinement
// may add one half sample: 2 * 6 + 1 = 13 and 2 * 3 + 1 = 7.
TEST(SearchRange, CoarseVectorsAreLimitedToIt) {
    MotionBench bench(352, 288, 2);
    bench.put_luma(1, smooth_luma(352, 288, 0.0, 0.0));
    bench.put_luma(2, smooth_luma(352, 288, -20.0, 12.0));
    bench.set_type(1, PictureType::I);
    bench.estimator().set_search_range({6, 3});
    bench.estimator().estimate_p_motion({1, 2, 2}, kTargetQuant);
    for (const MacroblockRecord& mb : bench.picture(2).macroblocks) {
        ASSERT_LE(std::abs(mb.coarse_vectors[kCoarseForward].x), 6);
        ASSERT_LE(std::abs(mb.coarse_vectors[kCoarseForward].y), 3);
        // The refinement starts from the limited vector.
        ASSERT_LE(std::abs(mb.fwd_vector.x), 13);
        ASSERT_LE(std::abs(mb.fwd_vector.y), 7);
    }
}

// Pass 2 with the search vectors and directions the statistics stream restored.
class PassTwo : public ::testing::Test {
  protected:
    // 64 x 48 samples are 4 x 3 macroblocks, the 12 records the loops below run over. Change the
    // size and those counts together.
    static constexpr int kW = 64;
    static constexpr int kH = 48;

    // Search vectors with largest magnitudes 9 and 17 (forward), 8 and 16 (backward).
    static void restore(PictureRecord& p) {
        for (std::size_t i = 0; i < 12; ++i) {
            MacroblockRecord& mb = p.macroblocks[i];
            // The largest vector sits in one macroblock per direction, 5 here and 7 for backward,
            // so the f_codes come out right only if the whole picture is scanned.
            mb.fwd_search_vector = i == 5 ? vec(-9, 17) : vec(2, 0);
            mb.bwd_search_vector = i == 7 ? vec(8, -16) : vec(0, 2);
            // 99 marks a vector that pass 2 has not written. It would also show in the f_codes,
            // since a magnitude of 99 needs 5, more than any search vector here.
            mb.fwd_vector = mb.bwd_vector = vec(99, 99);
            mb.uses_forward = mb.interpolated = true;
            mb.uses_backward = true;
        }
    }
};

// No luma is loaded, because at these levels pass 2 takes its vectors from the records and not
// from the references.
TEST_F(PassTwo, LevelsOneToThreeCodeTheSearchVectorsAndKeepDirections) {
    for (const int level : {1, 2, 3}) {
        MotionBench bench(kW, kH, level);
        bench.estimator().set_pass(PassIdentity::second);
        bench.set_type(3, PictureType::P);
        PictureRecord& b = bench.picture(2);
        restore(b);
        bench.estimator().estimate_b_motion({1, 3, 2, 2}, kTargetQuant);
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_EQ(b.macroblocks[i].fwd_vector, b.macroblocks[i].fwd_search_vector);
            EXPECT_EQ(b.macroblocks[i].bwd_vector, b.macroblocks[i].bwd_search_vector);
            EXPECT_TRUE(b.macroblocks[i].interpolated);
        }
        // Forward magnitudes 9 and 17 need 2 and 3, backward 8 and 16 need 1 and 2. The search
        // f_codes match because the coded vectors are the search vectors.
        EXPECT_EQ(b.f_code, (FCodes{{{2, 3}, {1, 2}}}));
        EXPECT_EQ(b.search_f_code, b.f_code);
    }
}

TEST_F(PassTwo, PFCodesFollowTheLargestVectorsOfThePicture) {
    MotionBench bench(kW, kH, 2);
    bench.estimator().set_pass(PassIdentity::second);
    PictureRecord& p = bench.picture(2);
    restore(p);
    bench.estimator().estimate_p_motion({1, 2, 2}, kTargetQuant);
    EXPECT_EQ(p.macroblocks[5].fwd_vector, vec(-9, 17));
    EXPECT_TRUE(p.macroblocks[5].uses_forward);
    // The records hold backward search vectors too, yet a P-picture ignores them and reports 15
    // for that direction.
    EXPECT_EQ(p.f_code, (FCodes{{{2, 3}, {15, 15}}}));
    EXPECT_EQ(p.search_f_code, p.f_code);
}

// With force_intra already set, the estimator leaves vectors, flags and f_codes alone in either
// pass, for P and B calls alike. The flag is an input here, while in the intra decision it is the
// result.
TEST_F(PassTwo, ForcedIntraPictureKeepsItsRecords) {
    for (const PassIdentity pass : {PassIdentity::first, PassIdentity::second}) {
        MotionBench bench(kW, kH, 4);
        bench.estimator().set_pass(pass);
        PictureRecord& p = bench.picture(2);
        restore(p);
        p.force_intra = true;
        // These values differ from the 2, 3 and 1, 2 that the restored vectors would give, so a
        // recalculation would be noticed.
        p.f_code = FCodes{{{3, 4}, {5, 6}}};
        bench.estimator().estimate_p_motion({1, 2, 2}, kTargetQuant);
        bench.estimator().estimate_b_motion({1, 3, 2, 2}, kTargetQuant);
        EXPECT_EQ(p.f_code, (FCodes{{{3, 4}, {5, 6}}}));
        EXPECT_EQ(p.macroblocks[5].fwd_vector, vec(99, 99));
        EXPECT_TRUE(p.macroblocks[0].interpolated);
    }
}

// Level 4 keeps twice the coarse vectors as search vectors and refines them
// again in pass 2; the other levels keep the refined vectors.
TEST(LevelFour, PassTwoRefinesTheUnrefinedSearchVectors) {
    for (const int level : {2, 4}) {
        MotionBench bench(352, 288, level);
        bench.put_luma(1, smooth_luma(352, 288, 0.0, 0.0));
        bench.put_luma(2, smooth_luma(352, 288, 1.5, 1.0));  // vector (-3, -2)
        bench.set_type(1, PictureType::I);
        bench.estimator().estimate_p_motion({1, 2, 2}, kTargetQuant);
        PictureRecord& p = bench.picture(2);
        const MacroblockRecord& mb = p.macroblocks[150];
        ASSERT_EQ(mb.fwd_vector, vec(-3, -2));
        EXPECT_EQ(mb.fwd_search_vector, level == 4 ? vec(2 * mb.coarse_vectors[kCoarseForward].x,
                                                         2 * mb.coarse_vectors[kCoarseForward].y)
                                                   : vec(-3, -2));

        // Pass 2 against the same references: level 4 finds the half sample
        // again, the others code the search vector as it is.
        for (MacroblockRecord& m : p.macroblocks) {
            m.fwd_vector = vec(0, 0);
            m.coarse_vectors = {};
        }
        bench.estimator().set_pass(PassIdentity::second);
        bench.estimator().estimate_p_motion({1, 2, 2}, kTargetQuant);
        EXPECT_EQ(p.macroblocks[150].fwd_vector, vec(-3, -2)) << "level " << level;
    }
}

// The references 103 and 97 average to exactly 100, so interpolation costs 0 against 3 * 256 = 768
// for either single direction. Since the content is flat, the search vectors have no influence on
// this.
TEST(LevelFour, PassTwoDecidesBDirectionsAgain) {
    MotionBench bench(64, 48, 4);
    bench.put_luma(1, flat_luma(bench.settings(), 103));
    bench.put_luma(2, flat_luma(bench.settings(), 100));
    bench.put_luma(3, flat_luma(bench.settings(), 97));
    bench.estimator().set_pass(PassIdentity::second);
    PictureRecord& b = bench.picture(2);
    for (MacroblockRecord& mb : b.macroblocks) {
        // Levels 1 to 3 would keep these restored flags; at level 4 they must be overwritten by
        // the new decision.
        mb.uses_forward = true;  // pass 1 chose forward only
        mb.uses_backward = mb.interpolated = false;
    }
    bench.estimator().estimate_b_motion({1, 3, 2, 2}, kTargetQuant);
    // The pass-2 references average to the source exactly.
    EXPECT_TRUE(b.macroblocks[0].interpolated);
    EXPECT_TRUE(b.macroblocks[0].uses_backward);
}

}  // namespace
}  // namespace vomex::motion_test
