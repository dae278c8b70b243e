#include "clip_generator.h"

#include <gtest/gtest.h>

namespace vomex::clipgen {
namespace {

// The tests rely on the generator moving content by exactly the pan it is given.
TEST(ClipGenerator, PanMovesContentByTheGivenWholeSamples) {
    ClipSpec clip_spec;
    clip_spec.width = 64;
    clip_spec.height = 48;
    clip_spec.pan_x_half = 4;  // two samples right per frame
    clip_spec.pan_y_half = 2;  // one sample down per frame
    clip_spec.pattern = Pattern::noise;
    const Frame a = make_frame(clip_spec, 0);
    const Frame b = make_frame(clip_spec, 1);
    for (int y = 1; y < clip_spec.height; ++y) {
        for (int x = 2; x < clip_spec.width; ++x) {
            ASSERT_EQ(b.y[y * clip_spec.width + x], a.y[(y - 1) * clip_spec.width + x - 2])
                << x << "," << y;
        }
    }
}

TEST(ClipGenerator, HeaderDescribesTheClip) {
    ClipSpec clip_spec;
    clip_spec.width = 352;
    clip_spec.height = 288;
    clip_spec.rate_num = 30000;
    clip_spec.rate_den = 1001;
    clip_spec.interlace = 't';
    EXPECT_EQ(y4m_header(clip_spec), "YUV4MPEG2 W352 H288 F30000:1001 It A1:1 C420jpeg\n");
}

}  // namespace
}  // namespace vomex::clipgen
