#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "picture_fixture.h"
#include "picture_stream_check.h"

namespace vomex::picture_test {
namespace {

struct CodedIpb {
    std::vector<std::uint8_t> stream;
    double p_psnr = 0;  // the P-picture's reconstruction against its source
};

// I (slot 2), P (slot 4), B (slot 3) of moving texture, with the records'
// vectors a little off the true motion so that every picture leaves residual
// to code, intra and non-intra. Checks that both decoders show what the
// encoder reconstructed.
CodedIpb code_ipb(bool quality_tools, bool interlaced, float q) {
    EncoderSettings settings = bench_settings(352, 288, interlaced);
    settings.quality_tools = quality_tools;
    Bench bench(settings);
    BenchPredictor predictor(bench);
    CodingContext context = bench.context(&predictor);
    bench.start_stream();
    bench.fill_source(2);
    context.temporal_reference = 0;
    encode_i_picture(context, {2}, q);
    bench.fill_source(4, 6, 4);
    set_vector_field(bench, 4, {5, 3});
    context.temporal_reference = 2;
    encode_p_picture(context, {2, 4, 4}, q);
    bench.fill_source(3, 3, 2);
    set_vector_field(bench, 3, {2, 2}, 0);
    set_vector_field(bench, 3, {-2, -1}, 1);
    for (int d = 1; d <= bench.records->slot(3).mb_count; ++d) {
        MacroblockRecord& mb = bench.records->slot(3).macroblock(d);
        mb.uses_forward = d % 3 != 1;
        mb.uses_backward = d % 3 != 0;
        mb.interpolated = d % 3 == 2;
    }
    context.temporal_reference = 1;
    encode_b_picture(context, {2, 4, 3, 3}, q);
    CodedIpb coded;
    coded.stream = bench.finish_stream();
    expect_decodes_to(bench, coded.stream, {{2, true, 0}, {3, false, 30.0}, {4, true, 0}});
    EXPECT_TRUE(bench.errors.texts.empty());
    coded.p_psnr = testing::plane_psnr(bench.recon_plane(4, 0), bench.source_plane(4, 0));
    return coded;
}

class TrellisStream : public ::testing::TestWithParam<bool> {};

// With -hq the levels are chosen by rate and distortion: the stream still
// decodes to the encoder's reconstruction in both decoders, and it is smaller
// than the plain one at the same quantizer for little loss.
TEST_P(TrellisStream, DecodesToTheReconstructionAndSavesBits) {
    const bool interlaced = GetParam();
    const CodedIpb plain = code_ipb(false, interlaced, 6.0f);
    const CodedIpb chosen = code_ipb(true, interlaced, 6.0f);
    EXPECT_LT(chosen.stream.size(), plain.stream.size() * 97 / 100);
    EXPECT_GT(chosen.p_psnr, plain.p_psnr - 1.0);
}

INSTANTIATE_TEST_SUITE_P(Scans, TrellisStream, ::testing::Values(false, true));

}  // namespace
}  // namespace vomex::picture_test
