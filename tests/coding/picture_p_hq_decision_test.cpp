// Under -hq a P-macroblock with a vector is always sent (only the zero vector
// can be skipped), so the picture coder must weigh it with the bits of its
// type and vector even where its neighbours would let it be skipped: its
// decision is the one the macroblock coder makes for a macroblock that is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "coding/macroblock_coding.h"
#include "picture_fixture.h"
#include "picture_stream_check.h"

namespace vomex::picture_test {
namespace {

struct Outcome {
    CodingMode mode;
    int cbp;
};

TEST(PPictureHqDecision, AMacroblockWithAVectorIsDecidedAsSent) {
    int not_coded = 0;
    int coded = 0;
    for (const MotionVector v : {MotionVector{4, 0}, MotionVector{3, 0}, MotionVector{-6, 0}}) {
        for (const int quant : {2, 4, 8, 12, 16, 24, 31}) {
            for (const int fade : {0, 1, 2, 3, 5, 8}) {
                SCOPED_TRACE("vector " + std::to_string(v.x) + "," + std::to_string(v.y) +
                             " quant " + std::to_string(quant) + " fade " + std::to_string(fade));
                EncoderSettings settings = bench_settings(48, 16);
                settings.quality_tools = true;
                Bench bench(settings);
                BenchPredictor predictor(bench);
                bench.start_stream();
                CodingContext context = bench.context(&predictor);
                bench.fill_source(2);
                context.temporal_reference = 0;
                encode_i_picture(context, {2}, static_cast<float>(quant));

                // Macroblock 1 repeats the reference exactly with the zero
                // vector, so macroblock 2 starts from the predictors of a new
                // row; macroblocks 2 and 3 moved by v and faded.
                bench.fill_source(3, v.x, v.y);
                std::uint8_t* y = bench.plane(bench.source_y, 3, true);
                for (int row = 0; row < 16; ++row) {
                    for (int x = 16; x < 48; ++x)
                        y[row * 48 + x] =
                            static_cast<std::uint8_t>(std::min(y[row * 48 + x] + fade, 255));
                }
                for (int row = 0; row < 16; ++row)
                    std::copy_n(bench.plane(bench.recon_y, 2, true) + row * 48, 16, y + row * 48);
                for (auto [source, recon] : {std::pair{&bench.source_u, &bench.recon_u},
                                             std::pair{&bench.source_v, &bench.recon_v}}) {
                    for (int row = 0; row < 8; ++row)
                        std::copy_n(bench.plane(*recon, 2, false) + row * 24, 8,
                                    bench.plane(*source, 3, false) + row * 24);
                }
                bench.measure_activity(3);
                set_vector_field(bench, 3, v);
                PictureRecord& picture = bench.records->slot(3);
                picture.macroblock(1).fwd_vector = {};
                picture.macroblock(1).fwd_search_vector = {};
                picture.macroblock(1).uses_forward = false;
                ASSERT_TRUE(picture.macroblock(2).uses_forward);
                context.temporal_reference = 1;
                encode_p_picture(context, {2, 3, 3}, static_cast<float>(quant));
                ASSERT_EQ(picture.macroblock(1).coding_mode, CodingMode::not_coded);
                const Outcome in_picture{picture.macroblock(2).coding_mode,
                                         picture.macroblock(2).cbp};

                // The quantiser the slice of the P-picture (the last) carries.
                const std::vector<std::uint8_t> stream = bench.finish_stream();
                expect_decodes_to(bench, stream, {{2, true, 0}, {3, true, 0}});
                const std::vector<std::size_t> slices = slice_positions(stream);
                ASSERT_EQ(slices.size(), 2u);
                const int row_quant = stream[slices.back() + 4] >> 3;

                RowCoding& row = bench.rows->row(0);
                reset_dc_predictors(row.dc_predictors);
                reset_vector_predictors(row.vector_predictors);
                for (auto& block : row.blocks) block.fill(0);
                const MacroblockPlanes planes =
                    locate_macroblock_planes(context, picture, predictor.planes());
                code_p_macroblock(planes, row, picture, 2, 16, 0, row_quant,
                                  {IntraDecision::rate_distortion, false});
                EXPECT_EQ(static_cast<int>(in_picture.mode),
                          static_cast<int>(picture.macroblock(2).coding_mode));
                EXPECT_EQ(in_picture.cbp, picture.macroblock(2).cbp);
                (in_picture.mode == CodingMode::not_coded ? not_coded : coded) += 1;
            }
        }
    }
    // Both outcomes occur, so the sweep holds decisions that could tip.
    EXPECT_GT(not_coded, 5);
    EXPECT_GT(coded, 5);
}

}  // namespace
}  // namespace vomex::picture_test
