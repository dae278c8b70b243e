// Candidate lists: which entries exist where, the neighbours' mean, the
// temporal entries of B-pictures and their rounding.
#include "motion/candidates.h"

#include <gtest/gtest.h>

#include <memory>

namespace vomex {
namespace {

constexpr int kWidth = 64;  // 4 x 4 macroblocks
constexpr int kHeight = 64;

// Brace initialisation rejects narrowing from int, hence the casts.
MotionVector vec(int x, int y) {
    return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

class Candidates : public ::testing::Test {
  protected:
    // Tests rely on coarse vectors they do not set being zero, as the right-column test does for
    // its left neighbour.
    std::unique_ptr<PictureRecord> picture = std::make_unique<PictureRecord>();

    // column and row count macroblocks, not samples. Records are stored row by row, four to a row
    // here, so (2, 1) is index 6.
    void set_coarse(int column, int row, MotionVector v, int direction = kCoarseForward) {
        picture->macroblocks[static_cast<std::size_t>(row * (kWidth / 16) + column)]
            .coarse_vectors[static_cast<std::size_t>(direction)] = v;
    }
    static std::array<bool, 8> valid(const CandidateList& list) { return list.valid; }
};

TEST_F(Candidates, TopLeftHasOnlyZeroTemporalAndPreviousB) {
    ExtraCandidates extra;
    extra.temporal = {3, 2};
    extra.has_temporal = true;
    extra.previous_b = {1, 4};
    extra.has_previous_b = true;
    const CandidateList list =
        build_candidates(*picture, kCoarseForward, {0, 0}, kWidth, kHeight, extra);
    // Each kind of entry has a fixed slot: 0 no motion, 1 left, 2 above left, 3 above, 4 above
    // right, 5 temporal, 6 previous B, 7 mean. A missing one leaves a gap, and with no neighbour
    // at all there is no mean either.
    EXPECT_EQ(valid(list),
              (std::array<bool, 8>{true, false, false, false, false, true, true, false}));
    EXPECT_EQ(list.position[0], (Position{0, 0}));
    EXPECT_EQ(list.position[5], (Position{3, 2}));
    EXPECT_EQ(list.position[6], (Position{1, 4}));
}

TEST_F(Candidates, NeighboursAndTheirRoundedMean) {
    set_coarse(0, 1, vec(1, -3));  // left of (1, 1)
    set_coarse(0, 0, vec(9, 9));   // above left
    set_coarse(1, 0, vec(2, 0));   // above
    set_coarse(2, 0, vec(2, -1));  // above right
    const CandidateList list =
        build_candidates(*picture, kCoarseForward, {16, 16}, kWidth, kHeight, {});
    EXPECT_EQ(valid(list), (std::array<bool, 8>{true, true, true, true, true, false, false, true}));
    // Entries are absolute sample positions, the macroblock's origin plus the vector: (16 + 1, 16
    // - 3).
    EXPECT_EQ(list.position[1], (Position{17, 13}));
    // Above left is a candidate of its own but stays out of the mean. With it, x would average (17
    // + 25 + 18 + 18) / 4 = 19.5.
    EXPECT_EQ(list.position[2], (Position{25, 25}));
    EXPECT_EQ(list.position[3], (Position{18, 16}));
    EXPECT_EQ(list.position[4], (Position{18, 15}));
    // x: (17 + 18 + 18) / 3 = 17.67 -> 18; y: (13 + 16 + 15) / 3 = 14.67 -> 15.
    EXPECT_EQ(list.position[7], (Position{18, 15}));
}

TEST_F(Candidates, PositionsOutsideThePictureAreDroppedBeforeTheMean) {
    set_coarse(0, 1, vec(-20, 0));  // left of (1, 1): x = -4
    set_coarse(1, 0, vec(1, 0));    // above: x = 17
    // The 16x16 block must lie wholly inside the picture, so the largest start is 64 - 16 = 48 on
    // both axes.
    set_coarse(2, 0, vec(0, 33));   // above right: y = 49 > 48
    const CandidateList list =
        build_candidates(*picture, kCoarseForward, {16, 16}, kWidth, kHeight, {});
    EXPECT_FALSE(list.valid[1]);
    EXPECT_TRUE(list.valid[3]);
    EXPECT_FALSE(list.valid[4]);
    // The divisor is the number of neighbours that remain. Averaging all three would have given
    // (10, 27).
    EXPECT_EQ(list.position[7], (Position{17, 16}));  // entry 3 alone
}

TEST_F(Candidates, RightColumnHasNoAboveRightAndBackwardUsesBackwardVectors) {
    set_coarse(2, 0, vec(5, 5), kCoarseBackward);   // above left of (3, 1)
    set_coarse(3, 0, vec(-1, 2), kCoarseBackward);  // above
    // Same macroblock, other direction: if this vector were used, entry 3 would start at x = 55,
    // beyond the limit of 48.
    set_coarse(3, 0, vec(7, 7), kCoarseForward);
    const CandidateList list =
        build_candidates(*picture, kCoarseBackward, {48, 16}, kWidth, kHeight, {});
    EXPECT_FALSE(list.valid[4]);
    EXPECT_EQ(list.position[3], (Position{47, 18}));
    // Mean of entry 1 (the left neighbour's zero vector, 48, 16) and entry 3:
    // 47.5 -> 48, 17.
    EXPECT_EQ(list.position[7], (Position{48, 17}));
}

TEST(RoundedMean, HalvesAwayFromZero) {
    struct Case {
        int sum, count, mean;
    };
    // Results mirror around zero: 3 / 2 gives 2 and -3 / 2 gives -2, where adding a half and
    // rounding down would give -1. Plain integer division would turn 5 / 3 into 1.
    for (const Case c :
         {Case{3, 2, 2}, Case{-3, 2, -2}, Case{1, 2, 1}, Case{-1, 2, -1}, Case{5, 3, 2},
          Case{4, 3, 1}, Case{-4, 3, -1}, Case{-5, 3, -2}, Case{6, 3, 2}, Case{0, 3, 0}}) {
        EXPECT_EQ(rounded_mean(c.sum, c.count), c.mean) << c.sum << "/" << c.count;
    }
}

TEST(TemporalCandidates, ScaledByPictureDistanceAndRoundedAwayFromZero) {
    struct Case {
        int past, future, current;
        MotionVector v;
        Position forward, backward;  // relative to the macroblock at (32, 32)
    };
    const Case cases[] = {
        // Halfway: 1.5 -> 2 both ways, -1.5 -> -2.
        {1, 3, 2, vec(3, -3), {2, -2}, {-2, 2}},
        // One third and two thirds: 3 -> 1 and 2.
        {1, 4, 2, vec(3, 6), {1, 2}, {-2, -4}},
        {1, 4, 3, vec(3, 6), {2, 4}, {-1, -2}},
        // Quarters: 0.5 -> 1, 1.5 -> 2; -0.5 -> -1, -1.5 -> -2.
        {1, 5, 2, vec(2, -2), {1, -1}, {-2, 2}},
        // Slots follow display order from any start.
        {7, 10, 8, vec(-9, 0), {-3, 0}, {6, 0}},
    };
    for (const Case& c : cases) {
        // Forward is v times (current - past) / (future - past); backward is v times (future -
        // current) / (future - past) with the sign reversed. In the last row a third of -9 is -3,
        // and two thirds, reversed, is 6.
        const TemporalPair pair =
            temporal_candidates({32, 32}, c.v, TemporalScale::of(c.past, c.future, c.current));
        EXPECT_EQ(pair.forward, (Position{32 + c.forward.x, 32 + c.forward.y})) << c.current;
        EXPECT_EQ(pair.backward, (Position{32 + c.backward.x, 32 + c.backward.y})) << c.current;
    }
}

TEST(TemporalCandidates, RatioIsSinglePrecision) {
    const TemporalScale s = TemporalScale::of(1, 4, 2);
    // The exact comparison matters, because 1 / 3 differs between float and double, and a tiny
    // difference can tip a half the other way when a vector is rounded.
    EXPECT_EQ(s.forward, 1.0f / 3.0f);
    EXPECT_EQ(s.backward, 2.0f / 3.0f);
}

TEST(PreviousBCandidate, OnlyForTheSecondOrThirdBOfARun) {
    // The pairs in the comments are (current - past, future - past). The last B of a run of two or
    // three qualifies; the middle one of three, (2, 4), does not, although it also follows a B.
    EXPECT_TRUE(has_previous_b_candidate(1, 4, 3));   // (2, 3)
    EXPECT_TRUE(has_previous_b_candidate(5, 9, 8));   // (3, 4)
    EXPECT_FALSE(has_previous_b_candidate(1, 4, 2));  // (1, 3): first B
    EXPECT_FALSE(has_previous_b_candidate(1, 3, 2));  // (1, 2)
    EXPECT_FALSE(has_previous_b_candidate(1, 5, 3));  // (2, 4)
}

}  // namespace
}  // namespace vomex
