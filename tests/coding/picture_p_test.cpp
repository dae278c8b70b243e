#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "picture_fixture.h"
#include "picture_stream_check.h"

namespace vomex::picture_test {
namespace {

// Codes an I-picture into slot 2 from the texture.
void code_reference(Bench& bench, CodingContext& context, float quant) {
    bench.fill_source(2);
    context.temporal_reference = 0;
    encode_i_picture(context, {2}, quant);
}

struct ShiftCase {
    MotionVector v;  // half samples
    bool interlaced;
    FieldOrder order;
    float quant;
    bool quality_tools = false;  // -hq: rate-distortion decisions
};

class PPictureShift : public ::testing::TestWithParam<ShiftCase> {};

// The P-picture's content is the I-picture's moved by a known vector; the
// records carry that vector, so the prediction removes nearly everything.
TEST_P(PPictureShift, DecodesToTheReconstruction) {
    const ShiftCase& c = GetParam();
    EncoderSettings settings = bench_settings(352, 288, c.interlaced, c.order);
    settings.quality_tools = c.quality_tools;
    Bench bench(settings);
    BenchPredictor predictor(bench);
    bench.start_stream();
    CodingContext context = bench.context(&predictor);
    code_reference(bench, context, c.quant);
    bench.fill_source(3, c.v.x, c.v.y);
    set_vector_field(bench, 3, c.v);
    context.temporal_reference = 1;
    encode_p_picture(context, {2, 3, 3}, c.quant);
    const auto stream = bench.finish_stream();
    expect_decodes_to(bench, stream, {{2, true, 0}, {3, true, 0}});

    const PictureRecord& p = bench.records->slot(3);
    EXPECT_EQ(p.picture_type, PictureType::P);
    EXPECT_EQ(p.intra_count + p.inter_coded_count + p.not_coded_count, p.mb_count);
    // With the true motion, intra wins only where the prediction is poor.
    // With the true motion, intra wins only where the prediction is poor; under
    // -hq that is the edge row and column the vector pulls in from outside
    // the reference (22 + 18 - 1 macroblocks), where intra is cheaper.
    EXPECT_LE(p.intra_count, c.quality_tools ? 22 + 18 - 1 : p.mb_count / 10 - 1);
    EXPECT_TRUE(bench.errors.texts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, PPictureShift,
    ::testing::Values(ShiftCase{{0, 0}, false, FieldOrder::top, 4.0f},
                      ShiftCase{{4, 2}, false, FieldOrder::top, 4.0f},
                      ShiftCase{{-6, 8}, true, FieldOrder::top, 8.0f},
                      ShiftCase{{3, 1}, false, FieldOrder::top, 2.0f},
                      ShiftCase{{-5, -7}, true, FieldOrder::bottom, 4.0f},
                      ShiftCase{{21, -3}, false, FieldOrder::top, 12.0f},
                      ShiftCase{{4, 2}, false, FieldOrder::top, 4.0f, true},
                      ShiftCase{{-5, -7}, true, FieldOrder::bottom, 8.0f, true},
                      ShiftCase{{21, -3}, false, FieldOrder::top, 31.0f, true}));

// Flat grey with fine noise, new noise and a level 8 higher in the P-picture
// (a slow fade), at the coarsest quantiser: the designed test finds the intra
// DC closer to the source than the prediction and codes the picture intra. Under -hq those intra
// macroblocks cost far more bits than the small error they remove; the picture decodes to the
// reconstruction either way.
TEST(PPicture, HqCodesFlatNoiseWithFarFewerIntraMacroblocks) {
    int intra[2] = {};
    for (const bool hq : {false, true}) {
        EncoderSettings settings = bench_settings(352, 288);
        settings.quality_tools = hq;
        Bench bench(settings);
        BenchPredictor predictor(bench);
        bench.start_stream();
        CodingContext context = bench.context(&predictor);
        std::uint32_t noise = 12345;
        for (const int slot : {2, 3}) {
            for (auto* pool : {&bench.source_y, &bench.source_u, &bench.source_v}) {
                const bool luma = pool == &bench.source_y;
                std::uint8_t* p = bench.plane(*pool, slot, luma);
                const int size = luma ? settings.luma_size : settings.chroma_size;
                for (int i = 0; i < size; ++i) {
                    noise = noise * 1664525u + 1013904223u;
                    p[i] = static_cast<std::uint8_t>((slot == 2 ? 114 : 122) + (noise >> 29));
                }
            }
            bench.measure_activity(slot);
        }
        context.temporal_reference = 0;
        encode_i_picture(context, {2}, 31.0f);
        set_vector_field(bench, 3, {0, 0});
        context.temporal_reference = 1;
        encode_p_picture(context, {2, 3, 3}, 31.0f);
        const auto stream = bench.finish_stream();
        expect_decodes_to(bench, stream, {{2, true, 0}, {3, true, 0}});
        const PictureRecord& p = bench.records->slot(3);
        intra[hq ? 1 : 0] = p.intra_count;
        EXPECT_TRUE(bench.errors.texts.empty());
    }
    EXPECT_GT(intra[0], 100) << "the designed test no longer codes this picture intra";
    EXPECT_LT(intra[1] * 10, intra[0]) << intra[1] << " of " << intra[0];
}

// Appends `n` bits of `value` to a bit string.
void bits(std::string& out, unsigned value, int n) {
    for (int i = n - 1; i >= 0; --i) out += ((value >> i) & 1u) ? '1' : '0';
}

std::string as_bits(const std::vector<std::uint8_t>& stream, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) bits(out, stream[i], 8);
    return out;
}

struct AllSkipCase {
    bool interlaced;
};

class PPictureAllSkip : public ::testing::TestWithParam<AllSkipCase> {};

// A P-picture equal to its reference with zero vectors: per row the first
// macroblock is sent as motion-compensated, not coded, with the zero vector,
// the next 43 are skipped, and the last follows with increment 44. Codes from
// ISO/IEC 13818-2: increment 1 '1' (B-1), P type "MC, not coded" '001' (B-3),
// motion_code 0 '1' (B-10) twice, macroblock_escape '0000 0001 000' plus
// increment 11 '0000 1010' for 44; frame_motion_type '10' when interlaced.
TEST_P(PPictureAllSkip, RowCodesFirstAndLastMacroblockOnly) {
    const bool interlaced = GetParam().interlaced;
    Bench bench(bench_settings(720, 576, interlaced));
    BenchPredictor predictor(bench);
    bench.start_stream();
    CodingContext context = bench.context(&predictor);
    code_reference(bench, context, 5.0f);
    source_from_reconstruction(bench, 2, 3);
    set_vector_field(bench, 3, {0, 0});
    context.temporal_reference = 1;
    encode_p_picture(context, {2, 3, 3}, 5.0f);
    const auto stream = bench.finish_stream();
    const std::vector<std::int32_t> quant = bench.row_quantisers(3, 5.0f);

    const PictureRecord& p = bench.records->slot(3);
    EXPECT_EQ(p.skipped_count, 36 * 43);
    EXPECT_EQ(p.not_coded_count, 1620);
    EXPECT_EQ(p.intra_count, 0);

    const auto slices = slice_positions(stream);
    ASSERT_EQ(slices.size(), 72u);  // 36 of the I-picture, 36 of the P-picture
    for (int r = 0; r < 36; ++r) {
        const std::size_t start = slices[static_cast<std::size_t>(36 + r)];
        const std::size_t end =
            r < 35 ? slices[static_cast<std::size_t>(37 + r)] : stream.size() - 4;
        std::string expected;
        bits(expected, 0x101u + static_cast<unsigned>(r), 32);
        bits(expected, static_cast<unsigned>(quant[static_cast<std::size_t>(r)]), 5);
        bits(expected, 0, 1);
        const std::string motion = interlaced ? "10" : "";
        expected +=
            "1"
            "001" +
            motion +
            "1"
            "1";
        expected +=
            "00000001000"
            "00001010"
            "001" +
            motion +
            "1"
            "1";
        while (expected.size() % 8 != 0) expected += '0';
        EXPECT_EQ(as_bits(stream, start, end), expected) << "row " << r;
    }
    expect_decodes_to(bench, stream, {{2, true, 0}, {3, true, 0}});
}

INSTANTIATE_TEST_SUITE_P(Formats, PPictureAllSkip,
                         ::testing::Values(AllSkipCase{false}, AllSkipCase{true}));

// force_intra codes every macroblock intra, even where the prediction is perfect.
TEST(PPicture, ForceIntraCodesEveryMacroblockIntra) {
    Bench bench(bench_settings(352, 288));
    BenchPredictor predictor(bench);
    bench.start_stream();
    CodingContext context = bench.context(&predictor);
    code_reference(bench, context, 5.0f);
    source_from_reconstruction(bench, 2, 3);
    set_vector_field(bench, 3, {0, 0});
    bench.records->slot(3).force_intra = true;
    context.temporal_reference = 1;
    encode_p_picture(context, {2, 3, 3}, 5.0f);
    const PictureRecord& p = bench.records->slot(3);
    EXPECT_EQ(p.intra_count, p.mb_count);
    EXPECT_EQ(p.skipped_count, 0);
    for (int d = 1; d <= p.mb_count; ++d) {
        EXPECT_EQ(p.macroblock(d).mb_type, 1) << d;
        EXPECT_TRUE(p.macroblock(d).intra_chosen) << d;
    }
    expect_decodes_to(bench, bench.finish_stream(), {{2, true, 0}, {3, true, 0}});
}

// In pass 2 the intra decisions come from the records: a picture unlike
// its reference, where the intra test would pick intra almost everywhere, is
// coded intra exactly where the records say so.
TEST(PPicture, PassTwoTakesTheIntraDecisionsFromTheRecords) {
    for (const PassIdentity pass : {PassIdentity::first, PassIdentity::second}) {
        SCOPED_TRACE(pass_number(pass));
        Bench bench(bench_settings(352, 288));
        BenchPredictor predictor(bench);
        bench.start_stream();
        CodingContext context = bench.context(&predictor);
        context.pass = pass;
        code_reference(bench, context, 5.0f);
        // A flat picture: its intra blocks are exact, while the prediction
        // from the texture leaves a residual the quantiser cannot remove.
        for (auto* pool : {&bench.source_y, &bench.source_u, &bench.source_v})
            std::fill(pool->begin(), pool->end(), std::uint8_t{128});
        bench.measure_activity(3);
        set_vector_field(bench, 3, {0, 0});
        PictureRecord& p = bench.records->slot(3);
        for (int d = 1; d <= p.mb_count; ++d) {
            p.macroblock(d).intra_chosen = d % 7 == 0;
            p.macroblock(d).coding_mode = d % 7 == 0 ? CodingMode::intra : CodingMode::inter_coded;
        }
        context.temporal_reference = 1;
        encode_p_picture(context, {2, 3, 3}, 5.0f);
        if (pass == PassIdentity::second) {
            EXPECT_EQ(p.intra_count, p.mb_count / 7);
            for (int d = 1; d <= p.mb_count; ++d)
                EXPECT_EQ(p.macroblock(d).mb_type == 1, d % 7 == 0) << d;
        } else {
            EXPECT_GT(p.intra_count, p.mb_count / 2);
        }
        expect_decodes_to(bench, bench.finish_stream(), {{2, true, 0}, {3, true, 0}});
    }
}

// A zero-vector macroblock with coefficients is coded as pattern only.
TEST(PPicture, ZeroVectorWithCoefficientsIsPatternOnly) {
    Bench bench(bench_settings(64, 32));
    BenchPredictor predictor(bench);
    bench.start_stream();
    CodingContext context = bench.context(&predictor);
    context.pass = PassIdentity::second;  // keep every macroblock inter
    code_reference(bench, context, 5.0f);
    bench.fill_source(3, 2, 0);  // moved one sample, but coded with the zero vector
    set_vector_field(bench, 3, {0, 0});
    PictureRecord& p = bench.records->slot(3);
    context.temporal_reference = 1;
    encode_p_picture(context, {2, 3, 3}, 2.0f);
    for (int d = 1; d <= p.mb_count; ++d) {
        EXPECT_NE(p.macroblock(d).cbp, 0) << d;
        EXPECT_EQ(p.macroblock(d).mb_type, 2) << d;
        EXPECT_FALSE(p.macroblock(d).uses_forward) << d;
    }
    for (int r = 0; r < bench.settings.height / 16; ++r)
        EXPECT_EQ(bench.rows->row(r).vector_predictors.pmv, (std::array<std::int32_t, 4>{})) << r;
    expect_decodes_to(bench, bench.finish_stream(), {{2, true, 0}, {3, true, 0}});
}

}  // namespace
}  // namespace vomex::picture_test
