#include "coding/macroblock_coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "picture_fixture.h"

namespace vomex::picture_test {
namespace {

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

    OneMacroblock() { bench.fill_source(3); }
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
        predictor.predict_p_picture({2, 3, 3});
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
    code_p_macroblock(m.planes(), m.bench.rows->row(0), picture, 1, 0, 0, 4, true);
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
            code_p_macroblock(m.planes(), m.bench.rows->row(0), picture, d, 16 * b, 0, quant, true);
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
    code_p_macroblock(far.planes(), far.bench.rows->row(0), far_picture, 1, 0, 0, 31, true);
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
        code_b_macroblock(m.planes(), m.bench.rows->row(0), picture, 1, 0, 0, 4, false);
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
    code_b_macroblock(planes, m.bench.rows->row(0), picture, 1, 0, 0, 4, true);
    const auto recon = m.bench.recon_plane(3, 0);
    EXPECT_TRUE(std::all_of(recon.begin(), recon.end(), [](std::uint8_t v) { return v == 7; }));
}

}  // namespace
}  // namespace vomex::picture_test
