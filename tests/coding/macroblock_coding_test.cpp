#include "coding/macroblock_coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "coding/mode_decision.h"
#include "coding/rate_distortion.h"
#include "dsp/cpu_features.h"
#include "dsp/kernels.h"
#include "picture_fixture.h"

namespace vomex::picture_test {
namespace {

// The job's kernel table on this processor, for the bit counters.
const DspKernels kKernels = make_dsp_kernels(detect_cpu_features());

struct IntraTestCase {
    int sad_mc;
    int sad_intra;
    int bias;
    bool intra;
};

class IntraTest : public ::testing::TestWithParam<IntraTestCase> {};

// t = round(sad_mc / (bias / 10)); intra when sad_mc > 16 and t > sad_intra.
// 17 / 2.1 = 8.1 -> 8; 17 / 3 = 5.7 -> 6; 21 / 2.1 = 10; 30 / 3 = 10;
// 1000 / 2.1 = 476.2 -> 476.
TEST_P(IntraTest, ComparesTheWeightedDistortions) {
    const IntraTestCase& c = GetParam();
    EXPECT_EQ(intra_beats_prediction(c.sad_mc, c.sad_intra, c.bias), c.intra);
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, IntraTest,
    ::testing::Values(
        IntraTestCase{16, 0, kIntraBiasP, false}, IntraTestCase{16, 0, kIntraBiasB, false},
        IntraTestCase{17, 7, kIntraBiasP, true}, IntraTestCase{17, 8, kIntraBiasP, false},
        IntraTestCase{17, 7, kIntraBiasB, false}, IntraTestCase{17, 5, kIntraBiasB, true},
        IntraTestCase{21, 9, kIntraBiasP, true}, IntraTestCase{21, 10, kIntraBiasP, false},
        IntraTestCase{30, 9, kIntraBiasB, true}, IntraTestCase{30, 10, kIntraBiasB, false},
        IntraTestCase{1000, 475, kIntraBiasP, true}, IntraTestCase{1000, 476, kIntraBiasP, false}));

// One macroblock of a 32 x 16 picture in slot 3, predicted from slot 2.
struct OneMacroblock {
    Bench bench{bench_settings(32, 16)};
    BenchPredictor predictor{bench};
    CodingContext context = bench.context(&predictor);

    OneMacroblock() {
        bench.fill_source(3);
        bench.records->slot(3).picture_type = PictureType::P;
    }
    // Makes the reference equal the source plus `offset`.
    void reference_off_by(int offset) {
        for (int c = 0; c < 3; ++c) {
            auto& src = c == 0 ? bench.source_y : c == 1 ? bench.source_u : bench.source_v;
            auto& rec = c == 0 ? bench.recon_y : c == 1 ? bench.recon_u : bench.recon_v;
            const int size = c == 0 ? bench.settings.luma_size : bench.settings.chroma_size;
            const std::uint8_t* s = bench.plane(src, 3, c == 0);
            std::uint8_t* r = bench.plane(rec, 2, c == 0);
            for (int i = 0; i < size; ++i)
                r[i] = static_cast<std::uint8_t>(std::clamp(s[i] + offset, 0, 255));
        }
        set_vector_field(bench, 3, {0, 0});
        predictor.start_p_picture({2, 3, 3});
    }
    MacroblockPlanes planes() {
        return locate_macroblock_planes(context, bench.records->slot(3), predictor.planes());
    }
};

TEST(MacroblockCoding, ForceIntraOverridesAPerfectPrediction) {
    OneMacroblock m;
    m.reference_off_by(0);
    PictureRecord& picture = m.bench.records->slot(3);
    picture.force_intra = true;
    code_p_macroblock(m.planes(), m.bench.rows->row(0), picture, 1, 0, 0, 4,
                      {IntraDecision::sad_test});
    EXPECT_TRUE(picture.macroblock(1).intra_chosen);
    EXPECT_EQ(picture.macroblock(1).coding_mode, CodingMode::intra);
    EXPECT_EQ(picture.macroblock(1).cbp, 63);
    EXPECT_EQ(m.bench.rows->row(0).counts.intra, 1);
}

// A residual of -1 everywhere has only a DC coefficient of -8, below half a
// non-intra step from mquant 32 on (2 x 16 x 32 / 32 = 32): no coefficients,
// coding_mode 3, and the reconstruction is the prediction.
TEST(MacroblockCoding, AllZeroLevelsLeaveThePredictionAsReconstruction) {
    for (int quant : {16, 31}) {
        OneMacroblock m;
        m.reference_off_by(1);
        PictureRecord& picture = m.bench.records->slot(3);
        for (int b : {0, 1}) {
            const int d = b + 1;
            code_p_macroblock(m.planes(), m.bench.rows->row(0), picture, d, 16 * b, 0, quant,
                              {IntraDecision::sad_test});
            EXPECT_EQ(picture.macroblock(d).cbp, 0) << quant;
            EXPECT_EQ(picture.macroblock(d).coding_mode, CodingMode::not_coded) << quant;
            EXPECT_FALSE(picture.macroblock(d).intra_chosen) << quant;
        }
        EXPECT_EQ(m.bench.rows->row(0).counts.not_coded, 2);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(m.bench.recon_plane(3, c), m.predictor.prediction_bytes(c)) << quant;
    }
}

// An exact prediction reconstructs the centre block within the minimum
// distortion; one off by 60 levels does not, and the coder's decision is the
// test applied to those two SADs.
TEST(MacroblockCoding, CentreBlockSadsDriveTheDecision) {
    OneMacroblock m;
    m.reference_off_by(0);
    const PictureRecord& picture = m.bench.records->slot(3);
    const CentreBlockSads exact = centre_block_sads(m.planes(), picture, 0, 0, 1);
    EXPECT_LE(exact.motion_compensated, kMinimumMcSad);
    OneMacroblock far;
    far.reference_off_by(60);
    const CentreBlockSads off = centre_block_sads(far.planes(), picture, 0, 0, 31);
    EXPECT_GT(off.motion_compensated, kMinimumMcSad);
    PictureRecord& far_picture = far.bench.records->slot(3);
    code_p_macroblock(far.planes(), far.bench.rows->row(0), far_picture, 1, 0, 0, 31,
                      {IntraDecision::sad_test});
    EXPECT_EQ(far_picture.macroblock(1).intra_chosen,
              intra_beats_prediction(off.motion_compensated, off.intra, kIntraBiasP));
}

// Without the intra test (pass 2) the records decide, whatever the SADs say.
TEST(MacroblockCoding, PassTwoKeepsTheRecordedDecision) {
    for (bool recorded_intra : {false, true}) {
        OneMacroblock m;
        m.reference_off_by(90);  // a poor prediction: the test would choose intra
        PictureRecord& picture = m.bench.records->slot(3);
        picture.macroblock(1).intra_chosen = recorded_intra;
        picture.macroblock(1).coding_mode =
            recorded_intra ? CodingMode::intra : CodingMode::inter_coded;
        code_b_macroblock(m.planes(), m.bench.rows->row(0), picture, 1, 0, 0, 4,
                          {IntraDecision::from_pass_one});
        EXPECT_EQ(picture.macroblock(1).coding_mode == CodingMode::intra, recorded_intra);
        EXPECT_EQ(m.bench.rows->row(0).counts.intra, recorded_intra ? 1 : 0);
    }
}

// B-macroblocks never write the reconstructed store.
TEST(MacroblockCoding, BMacroblocksLeaveTheReconstructionAlone) {
    OneMacroblock m;
    m.reference_off_by(30);
    std::fill(m.bench.recon_y.begin() + 32 * 16 * 2, m.bench.recon_y.begin() + 32 * 16 * 3,
              std::uint8_t{7});
    MacroblockPlanes planes = m.planes();
    planes.reconstructed = {};
    PictureRecord& picture = m.bench.records->slot(3);
    code_b_macroblock(planes, m.bench.rows->row(0), picture, 1, 0, 0, 4, {IntraDecision::sad_test});
    const auto recon = m.bench.recon_plane(3, 0);
    EXPECT_TRUE(std::all_of(recon.begin(), recon.end(), [](std::uint8_t v) { return v == 7; }));
}

// --- Rate-distortion decisions (-hq) ---------------------------------------

constexpr MacroblockDecision kRateDistortion{IntraDecision::rate_distortion, false};

// Flat noise in 122 ... 129 as the source of slot 3 (same noise every call).
void fill_flat_noise(Bench& bench) {
    std::uint32_t noise = 2024;
    for (auto* pool : {&bench.source_y, &bench.source_u, &bench.source_v}) {
        const bool luma = pool == &bench.source_y;
        std::uint8_t* p = bench.plane(*pool, 3, luma);
        const int size = luma ? bench.settings.luma_size : bench.settings.chroma_size;
        for (int i = 0; i < size; ++i) {
            noise = noise * 1664525u + 1013904223u;
            p[i] = static_cast<std::uint8_t>(122 + (noise >> 29));
        }
    }
}

// Whether macroblock 1 of slot 3 was reconstructed as its prediction.
bool reconstructed_as_prediction(OneMacroblock& m) {
    for (int c = 0; c < 3; ++c) {
        const int size = c == 0 ? 16 : 8;
        const int pitch = c == 0 ? 32 : 16;
        const auto recon = m.bench.recon_plane(3, c);
        const auto predicted = m.predictor.prediction_bytes(c);
        for (int y = 0; y < size; ++y) {
            if (!std::equal(recon.begin() + y * pitch, recon.begin() + y * pitch + size,
                            predicted.begin() + y * pitch))
                return false;
        }
    }
    return true;
}

// J = SSE + lambda * bits of macroblock 1 as coded: the squared errors of the
// slot's reconstruction against the source, the bits the stream will carry
// (the macroblock is not skippable: it starts its row).
double coded_cost(OneMacroblock& m, int row_quant) {
    const PictureRecord& picture = m.bench.records->slot(3);
    const MacroblockRecord& mb = picture.macroblock(1);
    RowCoding& row = m.bench.rows->row(0);
    const ScanOrder& scan = scan_order(false);
    RdCost cost;
    for (int c = 0; c < 3; ++c) {
        const int size = c == 0 ? 16 : 8;
        const int pitch = c == 0 ? 32 : 16;
        const auto recon = m.bench.recon_plane(3, c);
        const auto source = m.bench.source_plane(3, c);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const int e = recon[static_cast<std::size_t>(y * pitch + x)] -
                              source[static_cast<std::size_t>(y * pitch + x)];
                cost.distortion += e * e;
            }
        }
    }
    if (mb.coding_mode == CodingMode::intra) {
        DcPredictors predictors;
        cost.bits = mb_type_bits(PictureType::P, kMbTypeIntra);
        for (int b = 0; b < 6; ++b)
            cost.bits += intra_block_bits(kKernels, row.blocks[static_cast<std::size_t>(b)], b + 1,
                                          1, scan, predictors);
    } else {
        const int mb_type = inter_mb_type(PictureType::P, mb, mb.cbp);
        MacroblockRecord sent = mb;
        sent.uses_forward = (mb_type & kMbTypeForward) != 0;
        cost.bits = mb_type_bits(PictureType::P, mb_type) +
                    vector_bits(row.scratch, VectorPredictors{}, picture, sent);
        if (mb.cbp != 0) cost.bits += cbp_bits(mb.cbp);
        for (int b = 0; b < 6; ++b) {
            if ((mb.cbp & (32 >> b)) != 0)
                cost.bits += non_intra_block_bits(
                    kKernels, row.blocks[static_cast<std::size_t>(b)].data(), scan);
        }
    }
    return rd_cost(cost,
                   sse_lambda(kNonLinearQuantiserScale[static_cast<std::size_t>(row_quant)], 1.0f));
}

// A flat noisy area whose reference is 6 levels off (a fade) at the coarsest
// quantiser: the designed test prefers the intra DC, but its bits cost far
// more than the small error of the prediction alone.
TEST(RateDistortionMacroblock, FlatAreaStaysWithASmallResidualWhereIntraCostsMore) {
    OneMacroblock m;
    fill_flat_noise(m.bench);
    m.reference_off_by(6);
    PictureRecord& picture = m.bench.records->slot(3);
    code_p_macroblock(m.planes(), m.bench.rows->row(0), picture, 1, 0, 0, 31,
                      {IntraDecision::sad_test});
    ASSERT_EQ(picture.macroblock(1).coding_mode, CodingMode::intra);
    const double designed = coded_cost(m, 31);

    code_p_macroblock(m.planes(), m.bench.rows->row(0), picture, 1, 0, 0, 31, kRateDistortion);
    EXPECT_EQ(picture.macroblock(1).coding_mode, CodingMode::not_coded);
    EXPECT_FALSE(picture.macroblock(1).intra_chosen);
    EXPECT_LT(coded_cost(m, 31), designed);
    EXPECT_TRUE(reconstructed_as_prediction(m));
}

// A reference whose Y0 block carries a faint checkerboard (+-2) leaves a
// single +-1 level there at quantiser 5: coding it removes less distortion
// than its bits are worth, so the block (and with it the whole macroblock) is
// dropped and decodes as the prediction.
TEST(RateDistortionMacroblock, DroppingIsolatedOnesLowersTheCost) {
    OneMacroblock m;
    m.reference_off_by(0);
    std::uint8_t* reference = m.bench.plane(m.bench.recon_y, 2, true);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            std::uint8_t& sample = reference[y * 32 + x];
            sample = static_cast<std::uint8_t>(sample + (((x + y) & 1) != 0 ? 2 : -2));
        }
    }
    m.predictor.start_p_picture({2, 3, 3});
    PictureRecord& picture = m.bench.records->slot(3);
    RowCoding& row = m.bench.rows->row(0);
    constexpr int kQuant = 5;

    picture.macroblock(1).coding_mode = CodingMode::inter_coded;
    code_p_macroblock(m.planes(), row, picture, 1, 0, 0, kQuant, {IntraDecision::from_pass_one});
    ASSERT_EQ(picture.macroblock(1).cbp, 32) << "the residual should reach Y0 only";
    int ones = 0;
    for (const std::int16_t level : row.blocks[0]) {
        ASSERT_LE(std::abs(level), 1);
        ones += level != 0 ? 1 : 0;
    }
    ASSERT_GE(ones, 1);
    ASSERT_LE(ones, 3);
    const double all_coded = coded_cost(m, kQuant);

    code_p_macroblock(m.planes(), row, picture, 1, 0, 0, kQuant, kRateDistortion);
    EXPECT_EQ(picture.macroblock(1).cbp, 0);
    EXPECT_EQ(picture.macroblock(1).coding_mode, CodingMode::not_coded);
    EXPECT_LT(coded_cost(m, kQuant), all_coded);
    EXPECT_TRUE(reconstructed_as_prediction(m));
}

// Over textures and flat noise, references from exact to far off and
// quantisers from fine to coarse: the decision's cost is never above that of
// intra, of all quantized blocks coded, or of the prediction alone.
TEST(RateDistortionMacroblock, ChoiceNeverCostsMoreThanAnotherCandidate) {
    for (const bool flat : {false, true}) {
        for (const int offset : {0, 1, 3, 8, 30, 90}) {
            for (const int quant : {1, 2, 4, 8, 16, 31}) {
                SCOPED_TRACE(::testing::Message()
                             << "flat " << flat << " offset " << offset << " quant " << quant);
                OneMacroblock m;
                if (flat) fill_flat_noise(m.bench);
                m.reference_off_by(offset);
                PictureRecord& picture = m.bench.records->slot(3);
                RowCoding& row = m.bench.rows->row(0);
                MacroblockRecord& mb = picture.macroblock(1);
                const auto run = [&](MacroblockDecision decision) {
                    code_p_macroblock(m.planes(), row, picture, 1, 0, 0, quant, decision);
                    return coded_cost(m, quant);
                };
                const double chosen = run(kRateDistortion);
                const CodingMode chosen_mode = mb.coding_mode;

                picture.force_intra = true;
                const double intra = run(kRateDistortion);
                ASSERT_EQ(mb.coding_mode, CodingMode::intra);
                picture.force_intra = false;

                mb.intra_chosen = false;
                mb.coding_mode = CodingMode::inter_coded;
                const double all_blocks = run({IntraDecision::from_pass_one});
                const double prediction_alone = rd_cost({0, 0}, 0.0) + [&] {
                    for (auto& block : row.blocks) block.fill(0);
                    mb.cbp = 0;
                    mb.coding_mode = CodingMode::not_coded;
                    for (int c = 0; c < 3; ++c) {
                        const auto predicted = m.predictor.prediction_bytes(c);
                        std::uint8_t* recon = m.bench.plane(c == 0   ? m.bench.recon_y
                                                            : c == 1 ? m.bench.recon_u
                                                                     : m.bench.recon_v,
                                                            3, c == 0);
                        std::copy(predicted.begin(), predicted.end(), recon);
                    }
                    return coded_cost(m, quant);
                }();
                const double slack = 1e-9 * chosen;
                EXPECT_LE(chosen, intra + slack) << static_cast<int>(chosen_mode);
                EXPECT_LE(chosen, all_blocks + slack) << static_cast<int>(chosen_mode);
                EXPECT_LE(chosen, prediction_alone + slack) << static_cast<int>(chosen_mode);
            }
        }
    }
}

}  // namespace
}  // namespace vomex::picture_test
