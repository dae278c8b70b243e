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
// to code, intra and non-intra, each with the -hq lambda scaled by
// lambda_scale. Checks that both decoders show what the encoder
// reconstructed.
CodedIpb code_ipb(bool quality_tools, bool interlaced, float q, float lambda_scale = 1.0f) {
    EncoderSettings settings = bench_settings(352, 288, interlaced);
    settings.quality_tools = quality_tools;
    Bench bench(settings);
    BenchPredictor predictor(bench);
    CodingContext context = bench.context(&predictor);
    context.lambda_scale = lambda_scale;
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

// At the quantizer floor the rate control buys quality with a smaller
// lambda: every -hq decision (levels, blocks, macroblock modes) takes it, so
// the pictures spend more bits for less distortion at the same quantizer,
// and still decode to the reconstruction.
TEST(LambdaScaleStream, SmallerScaleSpendsMoreBitsAtTheSameQuantizer) {
    constexpr float kQuant = 4.0f;
    const CodedIpb plain_lambda = code_ipb(true, false, kQuant);
    const CodedIpb quarter = code_ipb(true, false, kQuant, 0.25f);
    const CodedIpb none = code_ipb(true, false, kQuant, 0.0f);
    EXPECT_GT(quarter.stream.size(), plain_lambda.stream.size() * 103 / 100);
    EXPECT_GT(none.stream.size(), quarter.stream.size());
    EXPECT_GT(quarter.p_psnr, plain_lambda.p_psnr);
    EXPECT_GT(none.p_psnr, plain_lambda.p_psnr);
    // Without -hq no lambda is used: the scale changes nothing.
    EXPECT_EQ(code_ipb(false, false, kQuant, 0.0f).stream, code_ipb(false, false, kQuant).stream);
}

}  // namespace
}  // namespace vomex::picture_test
