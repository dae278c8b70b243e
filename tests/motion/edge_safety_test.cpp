// Searches near every picture edge: every vector addresses a block inside the
// reference, and (under AddressSanitizer, with each reference placed at both
// ends of an exactly sized pool) no read leaves the reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "motion_bench.h"

namespace vomex::motion_test {
namespace {

// The block a half-sample vector predicts from, widened to the samples its
// averages read, lies inside the picture.
void expect_inside(const EncoderSettings& s, int x, int y, MotionVector v, const char* what) {
    const int left = x + (v.x >> 1);
    const int top = y + (v.y >> 1);
    const int right = left + 15 + (v.x & 1);
    const int bottom = top + 15 + (v.y & 1);
    EXPECT_TRUE(left >= 0 && top >= 0 && right < s.width && bottom < s.height)
        << what << " (" << v.x << "," << v.y << ") at " << x << "," << y;
}

void expect_all_inside(const MotionBench& bench, const PictureRecord& picture, bool b_picture) {
    const EncoderSettings& s = bench.settings();
    for_each_macroblock(s, [&](int i, int x, int y) {
        const MacroblockRecord& mb = picture.macroblocks[static_cast<std::size_t>(i)];
        for (int d = 0; d < (b_picture ? 2 : 1); ++d) {
            const MotionVector c = mb.coarse_vectors[static_cast<std::size_t>(d)];
            expect_inside(s, x, y,
                          {static_cast<std::int16_t>(2 * c.x), static_cast<std::int16_t>(2 * c.y)},
                          "coarse");
        }
        expect_inside(s, x, y, mb.fwd_vector, "forward");
        if (b_picture) expect_inside(s, x, y, mb.bwd_vector, "backward");
    });
}

struct Size {
    int width, height;
};

// Pictures one macroblock wide or high, small and ordinary; content that
// enters from every side, fast, and noise whose SADs send the searches
// anywhere.
constexpr Size kSizes[] = {{16, 16}, {32, 16}, {16, 48}, {48, 32}, {96, 64}};
constexpr std::pair<int, int> kPans[] = {{40, 0},   {-40, 0},  {0, 40}, {0, -40},
                                         {25, -31}, {-31, 25}, {7, 7}};

// Random coarse vectors in a reference record, for the temporal candidates.
void scramble(PictureRecord& picture, std::mt19937& rng) {
    std::uniform_int_distribution<int> x(-252, 252), y(-62, 62);
    for (MacroblockRecord& mb : picture.macroblocks) {
        for (MotionVector& v : mb.coarse_vectors) {
            v = {static_cast<std::int16_t>(x(rng)), static_cast<std::int16_t>(y(rng))};
        }
    }
}

TEST(EdgeSafety, EverySearchStaysInsideTheReference) {
    std::mt19937 rng(5);
    for (const Size size : kSizes) {
        for (const auto& [pan_x, pan_y] : kPans) {
            for (const clipgen::Pattern pattern :
                 {clipgen::Pattern::moving, clipgen::Pattern::noise}) {
                for (const int level : {1, 2, 4}) {
                    // Slots 1 (past), 2 (current), 3 (future); the references
                    // swap the pool's two ends.
                    for (const bool past_first : {true, false}) {
                        SCOPED_TRACE(::testing::Message()
                                     << size.width << "x" << size.height << " pan " << pan_x << ","
                                     << pan_y << " level " << level);
                        MotionBench bench(size.width, size.height, level);
                        bench.place(1, past_first ? 0 : 2);
                        bench.place(2, 1);
                        bench.place(3, past_first ? 2 : 0);
                        const auto clip =
                            panning_clip(size.width, size.height, pan_x, pan_y, pattern);
                        for (int slot = 1; slot <= 3; ++slot) bench.put_frame(slot, clip, slot - 1);
                        bench.set_type(1, PictureType::P);
                        bench.set_type(3, PictureType::P);
                        scramble(bench.picture(1), rng);
                        scramble(bench.picture(3), rng);

                        bench.estimator().estimate_p_motion({1, 2, 2}, kTargetQuant);
                        expect_all_inside(bench, bench.picture(2), false);
                        // Slot 3 as a P-picture, then 2 as the B-picture between.
                        bench.estimator().estimate_p_motion({1, 3, 3}, kTargetQuant);
                        expect_all_inside(bench, bench.picture(3), false);
                        bench.estimator().estimate_b_motion({1, 3, 2, 2}, kTargetQuant);
                        expect_all_inside(bench, bench.picture(2), true);

                        bench.estimator().set_pass(PassIdentity::second);
                        bench.estimator().estimate_b_motion({1, 3, 2, 2}, kTargetQuant);
                        expect_all_inside(bench, bench.picture(2), true);
                    }
                }
            }
        }
    }
}

// Search vectors from a damaged statistics file are pulled back into the picture
// at level 4, the one level that reads the references in pass 2.
TEST(EdgeSafety, PassTwoSearchVectorsOutsideThePictureAreNotFollowed) {
    for (const bool past_first : {true, false}) {
        MotionBench bench(48, 32, 4);
        bench.place(1, past_first ? 0 : 2);
        bench.place(2, 1);
        bench.place(3, past_first ? 2 : 0);
        const auto clip = panning_clip(48, 32, 3, 1, clipgen::Pattern::noise);
        for (int slot = 1; slot <= 3; ++slot) bench.put_frame(slot, clip, slot - 1);
        bench.estimator().set_pass(PassIdentity::second);
        PictureRecord& b = bench.picture(2);
        const MotionVector far[] = {{-600, 0}, {600, 0}, {0, -200}, {0, 200}, {-33, 33}, {33, -33}};
        for (std::size_t i = 0; i < 6; ++i) {
            b.macroblocks[i].fwd_search_vector = far[i];
            b.macroblocks[i].bwd_search_vector = far[5 - i];
        }
        bench.estimator().estimate_b_motion({1, 3, 2, 2}, kTargetQuant);
        expect_all_inside(bench, b, true);
        bench.estimator().estimate_p_motion({1, 2, 2}, kTargetQuant);
        expect_all_inside(bench, b, false);
    }
}

}  // namespace
}  // namespace vomex::motion_test
