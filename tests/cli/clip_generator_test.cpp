#include "clip_generator.h"

#include <gtest/gtest.h>

namespace vomex::clipgen {
namespace {

// The tests rely on the generator moving content by exactly the pan it is given.
TEST(ClipGenerator, PanMovesContentByTheGivenWholeSamples) {
    ClipSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.pan_x_half = 4;  // two samples right per frame
    spec.pan_y_half = 2;  // one sample down per frame
    spec.pattern = Pattern::noise;
    const Frame a = make_frame(spec, 0);
    const Frame b = make_frame(spec, 1);
    for (int y = 1; y < spec.height; ++y) {
        for (int x = 2; x < spec.width; ++x) {
            ASSERT_EQ(b.y[y * spec.width + x], a.y[(y - 1) * spec.width + x - 2]) << x << "," << y;
        }
    }
}

TEST(ClipGenerator, HeaderDescribesTheClip) {
    ClipSpec spec;
    spec.width = 352;
    spec.height = 288;
    spec.rate_num = 30000;
    spec.rate_den = 1001;
    spec.interlace = 't';
    EXPECT_EQ(y4m_header(spec), "YUV4MPEG2 W352 H288 F30000:1001 It A1:1 C420jpeg\n");
}

}  // namespace
}  // namespace vomex::clipgen
