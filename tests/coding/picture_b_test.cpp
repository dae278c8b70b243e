#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "picture_fixture.h"
#include "picture_stream_check.h"

namespace vomex::picture_test {
namespace {

// I in slot 2 (display 0), P in slot 4 (display 2), B in slot 3 (display 1),
// coded in the order I, P, B.
struct IpbStream {
    Bench bench;
    BenchPredictor predictor{bench};
    CodingContext context;

    explicit IpbStream(const EncoderSettings& s) : bench(s), context(bench.context(&predictor)) {
        bench.start_stream();
    }
    void code_i(float q) {
        context.temporal_reference = 0;
        encode_i_picture(context, {2}, q);
    }
    void code_p(float q) {
        context.temporal_reference = 2;
        encode_p_picture(context, {2, 4, 4}, q);
    }
    void code_b(float q) {
        context.temporal_reference = 1;
        encode_b_picture(context, {2, 4, 3, 3}, q);
    }
    // The B-picture's records, every macroblock's cleared, with both
    // directions' f_codes (search and coding) set to f_code.
    PictureRecord& cleared_b_records(int f_code) {
        PictureRecord& b = bench.records->slot(3);
        b.f_code = {{{f_code, f_code}, {f_code, f_code}}};
        b.search_f_code = b.f_code;
        for (int d = 1; d <= b.mb_count; ++d) b.macroblock(d) = MacroblockRecord{};
        return b;
    }
};

void fill_flat(Bench& bench, int slot) {
    for (auto* pool : {&bench.source_y, &bench.source_u, &bench.source_v}) {
        const bool luma = pool == &bench.source_y;
        std::fill_n(bench.plane(*pool, slot, luma),
                    luma ? bench.settings.luma_size : bench.settings.chroma_size,
                    std::uint8_t{128});
    }
    bench.measure_activity(slot);
}

struct BShiftCase {
    MotionVector v;  // per picture interval, half samples
    bool interlaced;
    bool quality_tools = false;  // -hq: rate-distortion decisions
};

class BPictureShift : public ::testing::TestWithParam<BShiftCase> {};

// Content moving by v per picture: the B-picture is predicted forward by v
// from the I-picture and backward by -v from the P-picture, interpolated in
// the middle of the picture and single-direction in alternate columns.
TEST_P(BPictureShift, DecodesCloseToItsSource) {
    const BShiftCase& c = GetParam();
    EncoderSettings settings = bench_settings(352, 288, c.interlaced);
    settings.quality_tools = c.quality_tools;
    IpbStream s(settings);
    Bench& bench = s.bench;
    bench.fill_source(2);
    s.code_i(3.0f);
    const MotionVector twice{static_cast<std::int16_t>(2 * c.v.x),
                             static_cast<std::int16_t>(2 * c.v.y)};
    bench.fill_source(4, twice.x, twice.y);
    set_vector_field(bench, 4, twice);
    s.code_p(3.0f);
    bench.fill_source(3, c.v.x, c.v.y);
    set_vector_field(bench, 3, c.v, 0);
    set_vector_field(bench, 3,
                     {static_cast<std::int16_t>(-c.v.x), static_cast<std::int16_t>(-c.v.y)}, 1);
    PictureRecord& b = bench.records->slot(3);
    for (int d = 1; d <= b.mb_count; ++d) {
        MacroblockRecord& mb = b.macroblock(d);
        const int choice = d % 3;  // forward, backward, interpolated
        mb.uses_forward = choice != 1;
        mb.uses_backward = choice != 0;
        mb.interpolated = choice == 2;
    }
    const std::vector<std::uint8_t> recon_before = bench.recon_plane(3, 0);
    s.code_b(3.0f);
    const auto stream = bench.finish_stream();
    // The B-picture is nobody's reference: its slot's reconstruction stays as it was.
    EXPECT_EQ(bench.recon_plane(3, 0), recon_before);
    EXPECT_EQ(b.intra_count + b.inter_coded_count + b.not_coded_count + b.skipped_count,
              b.mb_count);
    // B: against its source; quantiser 3 keeps the textured picture above 38 dB.
    expect_decodes_to(bench, stream, {{2, true, 0}, {3, false, 38.0}, {4, true, 0}});
    EXPECT_TRUE(bench.errors.texts.empty());
}

INSTANTIATE_TEST_SUITE_P(Vectors, BPictureShift,
                         ::testing::Values(BShiftCase{{0, 0}, false}, BShiftCase{{4, 2}, false},
                                           BShiftCase{{3, -1}, true}, BShiftCase{{-5, 3}, false},
                                           BShiftCase{{4, 2}, false, true},
                                           BShiftCase{{3, -1}, true, true}));

// Flat pictures leave no residual whatever the vectors, so only the skip rule
// decides: a macroblock repeating its predecessor's directions and vectors is
// skipped, except after an intra macroblock or when a used vector differs.
TEST(BPicture, SkipRuleFollowsThePreviousMacroblock) {
    IpbStream s(bench_settings(128, 48));
    Bench& bench = s.bench;
    s.context.pass = PassIdentity::second;  // intra decisions from the records
    fill_flat(bench, 2);
    s.code_i(4.0f);
    fill_flat(bench, 4);
    set_vector_field(bench, 4, {0, 0});
    s.code_p(4.0f);
    fill_flat(bench, 3);
    PictureRecord& b = s.cleared_b_records(2);
    for (int d = 1; d <= b.mb_count; ++d) {
        MacroblockRecord& mb = b.macroblock(d);
        mb.uses_forward = mb.uses_backward = mb.interpolated = true;
        // Rows 0 and 1 look down by one and two samples; row 2 has zero vectors.
        if (d <= 16) {
            mb.fwd_vector = {0, 2};
            mb.bwd_vector = {0, 4};
        }
        mb.coding_mode = CodingMode::not_coded;
    }
    // Row 0 (macroblocks 1 ... 8): 3 intra; 6 a different backward vector, so 7 differs too.
    b.macroblock(3).intra_chosen = true;
    b.macroblock(3).coding_mode = CodingMode::intra;
    b.macroblock(6).bwd_vector = {0, 6};
    // Row 1 (9 ... 16): 12 backward only, 13 like 12, 14 back to interpolated.
    b.macroblock(12).uses_forward = b.macroblock(12).interpolated = false;
    b.macroblock(13).uses_forward = b.macroblock(13).interpolated = false;
    b.macroblock(13).fwd_vector = {0, 8};  // unused by a backward-only macroblock
    s.code_b(4.0f);

    // clang-format off
    const std::vector<bool> skipped = {
        false, true, false, false, true, false, false, false,  // row 0
        false, true, true,  false, true, false, true,  false,  // row 1
        false, true, true,  true,  true, true,  true,  false,  // row 2
    };
    // clang-format on
    for (int d = 1; d <= 24; ++d) {
        const MacroblockRecord& mb = b.macroblock(d);
        EXPECT_EQ(mb.skipped, skipped[static_cast<std::size_t>(d - 1)]) << d;
        EXPECT_EQ(mb.cbp, d == 3 ? 63 : 0) << d;
    }
    EXPECT_EQ(b.macroblock(3).mb_type, 1);
    EXPECT_FALSE(b.macroblock(3).uses_forward);
    EXPECT_EQ(b.macroblock(4).mb_type, 12);  // not coded, both directions
    EXPECT_EQ(b.macroblock(6).mb_type, 12);
    EXPECT_EQ(b.macroblock(12).mb_type, 4);
    EXPECT_EQ(b.skipped_count, 12);
    EXPECT_EQ(b.intra_count, 1);
    // Flat 128 is exact in every picture, so the decoded B must be flat too.
    expect_decodes_to(bench, bench.finish_stream(), {{2, true, 0}, {3, false, 99.0}, {4, true, 0}});
}

// Pass 2 under -hq decides intra again: macroblocks the records call intra
// but whose directions pass 1 kept are coded with their (here exact)
// prediction; one without a direction has no prediction it could code and
// stays intra, so that no B-macroblock goes out without a direction.
TEST(BPicture, HqPassTwoCodesRecordedIntraWithTheKeptDirections) {
    EncoderSettings settings = bench_settings(128, 32);
    settings.quality_tools = true;
    IpbStream s(settings);
    Bench& bench = s.bench;
    s.context.pass = PassIdentity::second;
    fill_flat(bench, 2);
    s.code_i(8.0f);
    fill_flat(bench, 4);
    set_vector_field(bench, 4, {0, 0});
    s.code_p(8.0f);
    fill_flat(bench, 3);
    PictureRecord& b = s.cleared_b_records(1);
    for (int d = 1; d <= b.mb_count; ++d) {
        MacroblockRecord& mb = b.macroblock(d);
        mb.intra_chosen = true;
        mb.coding_mode = CodingMode::intra;
        const int choice = d % 4;  // none, forward, backward, interpolated
        mb.uses_forward = choice == 1 || choice == 3;
        mb.uses_backward = choice >= 2;
        mb.interpolated = choice == 3;
    }
    s.code_b(8.0f);
    for (int d = 1; d <= b.mb_count; ++d) {
        const MacroblockRecord& mb = b.macroblock(d);
        EXPECT_EQ(mb.coding_mode == CodingMode::intra, d % 4 == 0) << d;
        if (mb.coding_mode != CodingMode::intra) {
            EXPECT_TRUE(mb.uses_forward || mb.uses_backward) << d;
        }
    }
    EXPECT_EQ(b.intra_count, b.mb_count / 4);
    expect_decodes_to(bench, bench.finish_stream(), {{2, true, 0}, {3, false, 99.0}, {4, true, 0}});
    EXPECT_TRUE(bench.errors.texts.empty());
}

// Under -hq an intra macroblock of a B-picture keeps its directions, but the
// macroblock after it may still not be skipped: a decoder can repeat no
// prediction after an intra one. Macroblock 3's prediction is a checkerboard
// against a flat source, so it goes intra; macroblock 4 predicts exactly,
// with the same vectors.
TEST(BPicture, NoSkipAfterAnIntraMacroblockThatKeptItsDirections) {
    EncoderSettings settings = bench_settings(128, 32);
    settings.quality_tools = true;
    IpbStream s(settings);
    Bench& bench = s.bench;
    s.context.pass = PassIdentity::second;
    for (const int slot : {2, 4}) {
        fill_flat(bench, slot);
        std::uint8_t* y = bench.plane(bench.source_y, slot, true);
        for (int row = 0; row < 16; ++row) {
            for (int x = 32; x < 48; ++x) y[row * 128 + x] = ((x + row) & 1) != 0 ? 16 : 240;
        }
        bench.measure_activity(slot);
    }
    s.code_i(4.0f);
    set_vector_field(bench, 4, {0, 0});
    s.code_p(4.0f);
    fill_flat(bench, 3);
    PictureRecord& b = s.cleared_b_records(1);
    for (int d = 1; d <= b.mb_count; ++d) {
        MacroblockRecord& mb = b.macroblock(d);
        mb.uses_forward = mb.uses_backward = mb.interpolated = true;
        mb.coding_mode = CodingMode::not_coded;
    }
    s.code_b(4.0f);
    ASSERT_EQ(b.macroblock(3).coding_mode, CodingMode::intra);
    ASSERT_TRUE(b.macroblock(3).uses_forward && b.macroblock(3).uses_backward);
    EXPECT_FALSE(b.macroblock(4).skipped);
    EXPECT_EQ(b.macroblock(4).cbp, 0);
    EXPECT_TRUE(b.macroblock(5).skipped);  // repeats macroblock 4
    expect_decodes_to(bench, bench.finish_stream(), {{2, true, 0}, {3, false, 99.0}, {4, true, 0}});
    EXPECT_TRUE(bench.errors.texts.empty());
}

}  // namespace
}  // namespace vomex::picture_test
