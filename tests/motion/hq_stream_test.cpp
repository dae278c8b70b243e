// Streams coded with the -hq motion search: vectors chosen with the rate
// term, tight f_codes whose differences wrap, and pass 2 refining the stored
// full-sample vectors again at its own quantiser. Both reference decoders must
// show the encoder's reconstruction.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "coding/picture_fixture.h"
#include "coding/picture_stream_check.h"
#include "motion/motion_estimator.h"
#include "motion_bench.h"

namespace vomex::picture_test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 64;

// Smooth luma whose left half is moved right by left_dx samples and whose
// right half by right_dx (the reference is the content unmoved); flat chroma.
void fill_split(Bench& bench, int slot, double left_dx, double right_dx) {
    const auto left = motion_test::smooth_luma(kWidth, kHeight, left_dx, 0.0);
    const auto right = motion_test::smooth_luma(kWidth, kHeight, right_dx, 0.0);
    std::uint8_t* y = bench.plane(bench.source_y, slot, true);
    for (int j = 0; j < kHeight; ++j) {
        for (int i = 0; i < kWidth; ++i) {
            const auto at = static_cast<std::size_t>(j * kWidth + i);
            y[at] = i < kWidth / 2 ? left[at] : right[at];
        }
    }
    for (auto* pool : {&bench.source_u, &bench.source_v}) {
        std::fill_n(bench.plane(*pool, slot, false), bench.settings.chroma_size, 128);
    }
    bench.measure_activity(slot);
}

class HqStream : public ::testing::Test {
  protected:
    HqStream()
        : bench_(hq_settings()),
          predictor_(bench_),
          estimator_(bench_.settings, bench_.kernels, bench_.runner, *bench_.records,
                     {bench_.source_y.data(), bench_.source_u.data(), bench_.source_v.data()},
                     {bench_.recon_y.data(), bench_.recon_u.data(), bench_.recon_v.data()}) {
        fill_split(bench_, 2, 0.0, 0.0);
        fill_split(bench_, 3, 7.5, -7.5);  // vectors -15 on the left, +15 on the right
        fill_split(bench_, 4, 3.5, -3.5);  // a B-picture between them
    }

    static EncoderSettings hq_settings() {
        EncoderSettings s = bench_settings(kWidth, kHeight);
        s.quality_tools = true;
        return s;
    }

    // I (slot 2), P (slot 3) and B (slot 4) in coding order, one stream.
    std::vector<std::uint8_t> code_group(PassIdentity pass, float quant) {
        estimator_.set_pass(pass);
        bench_.start_stream();
        CodingContext context = bench_.context(&predictor_);
        context.motion = &estimator_;
        context.pass = pass;
        context.temporal_reference = 0;
        encode_i_picture(context, {2}, quant);
        context.temporal_reference = 2;
        encode_p_picture(context, {2, 3, 3}, quant);
        context.temporal_reference = 1;
        encode_b_picture(context, {2, 3, 4, 4}, quant);
        return bench_.finish_stream();
    }

    void expect_decodes(const std::vector<std::uint8_t>& stream) {
        expect_decodes_to(bench_, stream, {{2, true, 0}, {4, false, 35.0}, {3, true, 0}});
        EXPECT_TRUE(bench_.errors.texts.empty());
    }

    // Every coded vector of `picture` lies in its f_code's range.
    static void expect_in_range(const PictureRecord& picture) {
        for (int d = 1; d <= picture.mb_count; ++d) {
            const MacroblockRecord& mb = picture.macroblock(d);
            for (const int s : {0, 1}) {
                if (s == 0 ? !mb.uses_forward : !mb.uses_backward) continue;
                const MotionVector v = s == 0 ? mb.fwd_vector : mb.bwd_vector;
                const auto& f = picture.f_code[static_cast<std::size_t>(s)];
                EXPECT_GE(v.x, -(16 << (f[0] - 1))) << d;
                EXPECT_LE(v.x, (16 << (f[0] - 1)) - 1) << d;
                EXPECT_GE(v.y, -(16 << (f[1] - 1))) << d;
                EXPECT_LE(v.y, (16 << (f[1] - 1)) - 1) << d;
            }
        }
    }

    Bench bench_;
    BenchPredictor predictor_;
    PictureMotionEstimator estimator_;
};

// Neighbours with vectors -15 and +15 in one row: f_code 1 holds both, and
// their difference of 30 wraps to -2.
TEST_F(HqStream, OppositeVectorsWrapAtTheTightFCode) {
    const auto stream = code_group(PassIdentity::first, 2.0f);
    const PictureRecord& p = bench_.records->slot(3);
    EXPECT_EQ(p.f_code[0][0], 1);
    const int columns = kWidth / 16;
    int wraps = 0;
    for (int row = 0; row < kHeight / 16; ++row) {
        const MacroblockRecord& left = p.macroblocks[static_cast<std::size_t>(row * columns + 9)];
        const MacroblockRecord& right = p.macroblocks[static_cast<std::size_t>(row * columns + 10)];
        wraps += left.mb_type != kMbTypeIntra && right.mb_type != kMbTypeIntra &&
                 left.fwd_vector.x == -15 && right.fwd_vector.x == 15;
    }
    EXPECT_GT(wraps, 0);
    expect_in_range(p);
    expect_in_range(bench_.records->slot(4));
    expect_decodes(stream);
}

// Pass 2 at a coarser quantiser refines the stored vectors again and takes
// its f_codes from the vectors it codes.
TEST_F(HqStream, PassTwoRefinesAndStaysLegal) {
    code_group(PassIdentity::first, 2.0f);
    const PictureRecord& p = bench_.records->slot(3);
    EXPECT_EQ(p.macroblocks[12].fwd_search_vector.x % 2, 0) << "kept unrefined for pass 2";
    for (const int slot : {3, 4}) {
        for (MacroblockRecord& mb : bench_.records->slot(slot).macroblocks) {
            mb.fwd_vector = mb.bwd_vector = {99, 99};
            mb.coarse_vectors = {};
        }
    }
    const auto stream = code_group(PassIdentity::second, 12.0f);
    EXPECT_EQ(std::abs(p.macroblocks[12].fwd_vector.x), 15);
    expect_in_range(p);
    expect_in_range(bench_.records->slot(4));
    expect_decodes(stream);
}

}  // namespace
}  // namespace vomex::picture_test
