// Motion estimation with its rows on several threads finds exactly what it
// finds on one: the full-sample search runs as a wavefront over the rows
// (each row two macroblocks behind the one above), the refinement row by row.
#include <gtest/gtest.h>

#include "motion/motion_bench.h"
#include "passes/pass_fakes.h"
#include "passes/thread_team.h"

namespace vomex::motion_test {
namespace {

// Fills slots 1 ... 3 of `bench` with a clip: an I-picture, a B-picture and a
// P-picture, and estimates the P- and then the B-picture.
void estimate(MotionBench& bench, const clipgen::ClipRecipe& clip) {
    for (int slot = 1; slot <= 3; ++slot) bench.put_frame(slot, clip, slot - 1);
    bench.set_type(1, PictureType::I);
    bench.estimator().set_pass(PassIdentity::first);
    bench.estimator().estimate_p_motion({1, 3, 3}, kTargetQuant);
    bench.set_type(3, PictureType::P);
    bench.estimator().estimate_b_motion({1, 3, 2, 2}, kTargetQuant);
}

void expect_same_results(const PictureRecord& expected, const PictureRecord& got) {
    EXPECT_EQ(got.force_intra, expected.force_intra);
    EXPECT_EQ(got.f_code, expected.f_code);
    EXPECT_EQ(got.search_f_code, expected.search_f_code);
    for (int d = 1; d <= expected.mb_count; ++d) {
        const MacroblockRecord& e = expected.macroblock(d);
        const MacroblockRecord& g = got.macroblock(d);
        ASSERT_EQ(g.coarse_vectors, e.coarse_vectors) << "macroblock " << d;
        ASSERT_EQ(g.fwd_vector, e.fwd_vector) << "macroblock " << d;
        ASSERT_EQ(g.bwd_vector, e.bwd_vector) << "macroblock " << d;
        ASSERT_EQ(g.fwd_search_vector, e.fwd_search_vector) << "macroblock " << d;
        ASSERT_EQ(g.bwd_search_vector, e.bwd_search_vector) << "macroblock " << d;
        ASSERT_EQ(g.uses_forward, e.uses_forward) << "macroblock " << d;
        ASSERT_EQ(g.uses_backward, e.uses_backward) << "macroblock " << d;
        ASSERT_EQ(g.interpolated, e.interpolated) << "macroblock " << d;
    }
}

// Also under -hq, where each search prices its vectors against the left
// neighbour's result and each row's refinement carries its own predictors.
TEST(MotionWavefront, ThreadsFindWhatOneThreadFinds) {
    testing::OpenGate gate;
    for (const bool hq : {false, true}) {
        for (int level : {1, 2, 4}) {
            SCOPED_TRACE(::testing::Message() << "level " << level << " hq " << hq);
            const clipgen::ClipRecipe clip = panning_clip(720, 576, 7, -3);
            MotionBench serial(720, 576, level);
            serial.set_quality_tools(hq);
            estimate(serial, clip);
            for (int lanes : {2, 5}) {
                ThreadTeam team(lanes, gate);
                MotionBench threaded(720, 576, level, 3, 6, &team);
                threaded.set_quality_tools(hq);
                estimate(threaded, clip);
                for (int slot : {2, 3})
                    expect_same_results(serial.picture(slot), threaded.picture(slot));
            }
        }
    }
}

}  // namespace
}  // namespace vomex::motion_test
