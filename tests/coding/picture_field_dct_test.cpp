// Under -hq an interlaced frame picture codes each P-macroblock with frame or
// field DCT, whichever costs less: a residual that alternates from line to
// line, as an edge moving between the fields leaves, is two flat fields, and
// a residual the same on every line is as cheap either way and stays frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "picture_fixture.h"
#include "picture_stream_check.h"

namespace vomex::picture_test {
namespace {

// Adds `top` to the lines of the top field and `bottom` to those of the
// bottom field of macroblock d of the source in `slot`.
void add_to_fields(Bench& bench, int slot, int d, int top, int bottom) {
    const int width = bench.settings.width;
    const int x0 = ((d - 1) % (width / 16)) * 16;
    const int y0 = ((d - 1) / (width / 16)) * 16;
    std::uint8_t* y = bench.plane(bench.source_y, slot, true);
    for (int row = y0; row < y0 + 16; ++row) {
        for (int x = x0; x < x0 + 16; ++x) {
            const int value = y[row * width + x] + (row % 2 == 0 ? top : bottom);
            y[row * width + x] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
        }
    }
}

TEST(FieldDct, ChosenWhereTheResidualAlternatesBetweenTheFields) {
    for (const bool hq : {true, false}) {
        SCOPED_TRACE(hq ? "-hq" : "designed");
        EncoderSettings settings = bench_settings(64, 32, true);
        settings.quality_tools = hq;
        Bench bench(settings);
        BenchPredictor predictor(bench);
        bench.start_stream();
        CodingContext context = bench.context(&predictor);
        bench.fill_source(2);
        context.temporal_reference = 0;
        encode_i_picture(context, {2}, 4.0f);

        // The P-picture repeats the reference but for two macroblocks: one
        // whose fields moved apart, one brighter on every line.
        source_from_reconstruction(bench, 2, 3);
        constexpr int kCombed = 2;
        constexpr int kBrighter = 7;
        add_to_fields(bench, 3, kCombed, 36, -36);
        add_to_fields(bench, 3, kBrighter, 24, 24);
        bench.measure_activity(3);
        set_vector_field(bench, 3, {});
        context.temporal_reference = 1;
        encode_p_picture(context, {2, 3, 3}, 4.0f);

        const PictureRecord& picture = bench.records->slot(3);
        ASSERT_NE(picture.macroblock(kCombed).cbp, 0);
        ASSERT_NE(picture.macroblock(kBrighter).cbp, 0);
        EXPECT_EQ(picture.macroblock(kCombed).field_dct, hq);
        EXPECT_FALSE(picture.macroblock(kBrighter).field_dct);
        expect_decodes_to(bench, bench.finish_stream(), {{2, true, 0}, {3, true, 0}});
    }
}

}  // namespace
}  // namespace vomex::picture_test
