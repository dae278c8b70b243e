/*
 * Codes I-pictures through the bench and checks them from two sides: the finished stream has to
 * decode to the encoder's reconstruction, and its slice headers and macroblock records have to
 * hold the expected values. Every test fills the source and its activities first, starts the
 * stream, encodes, and only then finishes the stream and inspects the bytes. No predictor is
 * involved, so the contexts are created without one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "picture_fixture.h"
#include "picture_stream_check.h"

namespace vomex::picture_test {
namespace {

// The quantiser is a target for the whole picture; each row gets its own integer value derived
// from it.
struct IStreamCase {
    int width;
    int height;
    bool interlaced;
    FieldOrder order;
    float quant;
};

class IPictureStream : public ::testing::TestWithParam<IStreamCase> {};

// Two static textured I-pictures per stream, ended by the sequence end code.
TEST_P(IPictureStream, DecodesToTheReconstruction) {
    const IStreamCase& c = GetParam();
    Bench bench(bench_settings(c.width, c.height, c.interlaced, c.order));
    bench.fill_source(2);
    bench.fill_source(3);
    bench.start_stream();
    CodingContext context = bench.context();
    for (int slot : {2, 3}) {
        // Slots 2 and 3 become display positions 0 and 1. The same context codes both pictures, so
        // the second one is appended to the same stream.
        context.temporal_reference = slot - 2;
        encode_i_picture(context, {slot}, c.quant);
    }
    const auto stream = bench.finish_stream();
    expect_decodes_to(bench, stream, {{2, true, 0}, {3, true, 0}});
    EXPECT_TRUE(bench.errors.texts.empty());
    // At the finest quantiser the reconstruction must be close to the source.
    if (c.quant == 1.0f) {
        // Agreement between decoder and reconstruction alone would not reveal a poor picture, so
        // the luma plane is also measured against the source.
        EXPECT_GT(testing::plane_psnr(bench.recon_plane(2, 0), bench.source_plane(2, 0)), 40.0);
    }
}

// The cases mix frame sizes, scan types and field orders with quantisers from 1 to 31. The 16x16
// pictures are the smallest possible: a single macroblock in a single slice.
INSTANTIATE_TEST_SUITE_P(Sizes, IPictureStream,
                         ::testing::Values(IStreamCase{720, 576, false, FieldOrder::top, 8.0f},
                                           IStreamCase{720, 576, true, FieldOrder::top, 1.0f},
                                           IStreamCase{720, 480, true, FieldOrder::bottom, 31.0f},
                                           IStreamCase{720, 480, false, FieldOrder::top, 1.0f},
                                           IStreamCase{352, 288, true, FieldOrder::bottom, 8.0f},
                                           IStreamCase{352, 288, false, FieldOrder::top, 31.0f},
                                           IStreamCase{16, 16, false, FieldOrder::top, 8.0f},
                                           IStreamCase{16, 16, false, FieldOrder::top, 1.0f}));

TEST(IPicture, FullPalPictureHasOneSlicePerRowAndOnlyIntraMacroblocks) {
    Bench bench(bench_settings(720, 576));
    bench.fill_source(2);
    bench.start_stream();
    CodingContext context = bench.context();
    encode_i_picture(context, {2}, 6.0f);
    const auto stream = bench.finish_stream();
    const auto slices = slice_positions(stream);
    // 576 lines make 36 rows of 16, and 720 samples make 45 columns, hence the 1620 macroblocks
    // checked below.
    ASSERT_EQ(slices.size(), 36u);
    // A start code is the bytes 0, 0, 1 and a fourth byte, which for a slice is its row counted
    // from 1.
    for (std::size_t r = 0; r < slices.size(); ++r)
        EXPECT_EQ(stream[slices[r] + 3], r + 1) << "slice_vertical_position of row " << r;
    const PictureRecord& picture = bench.records->slot(2);
    EXPECT_EQ(picture.picture_type, PictureType::I);
    EXPECT_EQ(picture.f_code, kUnusedFCodes);
    EXPECT_EQ(picture.search_f_code, kUnusedFCodes);
    EXPECT_EQ(picture.intra_vlc_format, 1);
    for (int d = 1; d <= 1620; ++d) {
        EXPECT_EQ(picture.macroblock(d).mb_type, 1) << d;
        // 63 sets all six pattern bits, for four luma and two chroma blocks.
        EXPECT_EQ(picture.macroblock(d).cbp, 63) << d;
    }
}

// The slice headers carry the row quantisers: 4 or 5 for a target of 4.5,
// 5 on the busiest half of the rows.
TEST(IPicture, SliceQuantisersFollowTheRowActivity) {
    Bench bench(bench_settings(352, 288));
    bench.fill_source(2);
    // Rows 0 ... 8 flat, so only the nine textured rows have activity.
    std::fill_n(bench.plane(bench.source_y, 2, true), 352 * 16 * 9, std::uint8_t{90});
    // fill_source measured the fully textured picture, so the activities must be taken again
    // before the encoder chooses row quantisers from them.
    bench.measure_activity(2);
    bench.start_stream();
    CodingContext context = bench.context();
    encode_i_picture(context, {2}, 4.5f);
    const auto stream = bench.finish_stream();
    const auto slices = slice_positions(stream);
    ASSERT_EQ(slices.size(), 18u);
    const std::vector<std::int32_t> quant = bench.row_quantisers(2, 4.5f);
    int fives = 0;
    for (std::size_t r = 0; r < slices.size(); ++r) {
        // The start code takes bytes 0 to 3, so the quantiser code is the upper five bits of byte
        // 4.
        const int code = stream[slices[r] + 4] >> 3;  // the 5 bits after the start code
        EXPECT_EQ(code, quant[r]);
        if (r < 9) {
            EXPECT_EQ(code, 4) << "flat row " << r;
        }
        fives += code == 5;
    }
    // Half of the nine textured rows is 4.5, which rounds up to 5; the flat rows have no activity
    // and all stay at 4.
    EXPECT_EQ(fives, 5);  // round(0.5 x 9)
    expect_decodes_to(bench, stream, {{2, true, 0}});
}

}  // namespace
}  // namespace vomex::picture_test
