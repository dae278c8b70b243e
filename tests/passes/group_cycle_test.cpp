#include "passes/group_cycle.h"

#include <gtest/gtest.h>

namespace vomex {
namespace {

// A re-coding is skipped only when the picture coder would get exactly what
// the coding just made got: the quantizers, and under -hq the lambda scales
// that move where the quantizers are held at the floor.
TEST(GroupCycle, SameQuantizersComparesQuantizersAndLambdaScales) {
    GroupCoding made;
    for (int k = 0; k < 3; ++k) made.quant[k] = 1.0f;
    made.lambda_scale[1] = 0.5f;

    GroupCoding same = made;
    same.quant[3] = 9.0f;  // beyond the group
    EXPECT_TRUE(same_quantizers(made, same, 3));

    GroupCoding finer = made;
    finer.lambda_scale[1] = 0.25f;
    EXPECT_FALSE(same_quantizers(made, finer, 3));

    GroupCoding coarser = made;
    coarser.quant[2] = 1.5f;
    EXPECT_FALSE(same_quantizers(made, coarser, 3));

    // Scales start at 1: a caller that never sets them codes the plain lambda.
    EXPECT_FLOAT_EQ(GroupCoding{}.lambda_scale[kMaxGroupLength - 1], 1.0f);
}

}  // namespace
}  // namespace vomex
