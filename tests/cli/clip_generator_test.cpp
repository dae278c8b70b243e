#include "clip_generator.h"

#include <gtest/gtest.h>

namespace vomex::clipgen {
namespace {

// The tests rely on the generator moving content by exactly the pan it is given.
TEST(ClipGenerator, PanMovesContentByTheGivenWholeSamples) {
    ClipRecipe clip_recipe;
    clip_recipe.width = 64;
    clip_recipe.height = 48;
    clip_recipe.pan_x_half = 4;  // two samples right per frame
    clip_recipe.pan_y_half = 2;  // one sample down per frame
    clip_recipe.pattern = Pattern::noise;
    const Frame a = make_frame(clip_recipe, 0);
    const Frame b = make_frame(clip_recipe, 1);
    for (int y = 1; y < clip_recipe.height; ++y) {
        for (int x = 2; x < clip_recipe.width; ++x) {
            ASSERT_EQ(b.y[y * clip_recipe.width + x], a.y[(y - 1) * clip_recipe.width + x - 2])
                << x << "," << y;
        }
    }
}

TEST(ClipGenerator, HeaderDescribesTheClip) {
    ClipRecipe clip_recipe;
    clip_recipe.width = 352;
    clip_recipe.height = 288;
    clip_recipe.rate_num = 30000;
    clip_recipe.rate_den = 1001;
    clip_recipe.interlace = 't';
    EXPECT_EQ(y4m_header(clip_recipe), "YUV4MPEG2 W352 H288 F30000:1001 It A1:1 C420jpeg\n");
}

}  // namespace
}  // namespace vomex::clipgen
