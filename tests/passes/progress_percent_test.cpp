// The pass's progress in percent: the frames coded over the frames of the
// pass, rounded to the nearest with halves up, for every state of small
// passes; a pass without frames is complete.
#include <gtest/gtest.h>

#include "passes/pass_counters.h"

namespace vomex {
namespace {

TEST(ProgressPercent, NearestWholePercentOfTheFramesCoded) {
    for (int frames = 1; frames <= 400; ++frames) {
        for (int remaining = 0; remaining <= frames; ++remaining) {
            const int coded = frames - remaining;
            // floor(100 coded / frames + 1/2) in integers.
            const int expected = (200 * coded + frames) / (2 * frames);
            ASSERT_EQ(progress_percent(frames, remaining), expected) << coded << " of " << frames;
        }
    }
    EXPECT_EQ(progress_percent(0, 0), 100);
    EXPECT_EQ(progress_percent(-1, 0), 100);
}

}  // namespace
}  // namespace vomex
