#include "coding/mode_decision.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

#include "dsp/cpu_features.h"
#include "dsp/kernels.h"

namespace vomex {
namespace {

// The job's kernel table on this processor, for the bit writers and counters.
const DspKernels kKernels = make_dsp_kernels(detect_cpu_features());

struct ChoiceCase {
    std::int64_t sse_coded;
    std::int64_t sse_dropped;
    int bits;
    double lambda;
    bool pays;
};

// Coding pays only when the distortion it removes is worth more than its bits.
TEST(ModeDecision, BlockPaysOnlyWhenItLowersTheCost) {
    const ChoiceCase cases[] = {
        {100, 500, 10, 39.0, true},   // 100 + 390 < 500
        {100, 500, 10, 40.0, false},  // a tie keeps the bits
        {100, 500, 10, 41.0, false},
        {0, 1, 1, 0.0, true},  // without a price for bits, any gain pays
        {500, 100, 0, 1.0, false},
    };
    for (const ChoiceCase& c : cases) {
        EXPECT_EQ(block_pays(c.sse_coded, c.sse_dropped, c.bits, c.lambda), c.pays)
            << c.sse_coded << " " << c.sse_dropped << " " << c.bits << " " << c.lambda;
    }
}

TEST(ModeDecision, IntraPaysOnlyWhenStrictlyCheaper) {
    EXPECT_TRUE(intra_pays({1000, 40}, {500, 60}, 26.0));   // 2040 < 2060
    EXPECT_FALSE(intra_pays({1000, 40}, {500, 60}, 25.0));  // 2000 = 2000: inter
    EXPECT_FALSE(intra_pays({1000, 40}, {500, 60}, 24.0));
    EXPECT_DOUBLE_EQ(rd_cost({1000, 40}, 2.5), 1100.0);
}

TEST(ModeDecision, InterMacroblockTypes) {
    MacroblockRecord still;
    MacroblockRecord moving;
    moving.uses_forward = true;
    MacroblockRecord both = moving;
    both.uses_backward = true;
    EXPECT_EQ(inter_mb_type(PictureType::P, moving, 5), kMbTypeForward | kMbTypePattern);
    EXPECT_EQ(inter_mb_type(PictureType::P, moving, 0), kMbTypeForward);
    EXPECT_EQ(inter_mb_type(PictureType::P, still, 5), kMbTypePattern);
    // Not coded and not skipped: sent with the zero vector.
    EXPECT_EQ(inter_mb_type(PictureType::P, still, 0), kMbTypeForward);
    EXPECT_EQ(inter_mb_type(PictureType::B, both, 0), kMbTypeForward | kMbTypeBackward);
    EXPECT_EQ(inter_mb_type(PictureType::B, both, 63),
              kMbTypeForward | kMbTypeBackward | kMbTypePattern);
}

// The counts equal the lengths of the published codes.
TEST(ModeDecision, BitCountsAreTheCodeLengths) {
    BitBuffer scratch(256);
    EXPECT_EQ(mb_type_bits(PictureType::P, kMbTypeIntra), 5);                      // 0001 1
    EXPECT_EQ(mb_type_bits(PictureType::P, kMbTypeForward | kMbTypePattern), 1);   // 1
    EXPECT_EQ(mb_type_bits(PictureType::B, kMbTypeForward | kMbTypeBackward), 2);  // 10
    EXPECT_EQ(cbp_bits(60), 3);                                                    // 111
    EXPECT_EQ(cbp_bits(1), 5);                                                     // 0101 1

    const ScanOrder& scan = scan_order(false);
    std::array<std::int16_t, 64> block{};
    block[0] = 1;  // the first coefficient's short form 1s, end of block 10
    EXPECT_EQ(non_intra_block_bits(kKernels, block.data(), scan), 4);
    block[63] = -1;  // run 62 of level 1 has no code: escape, 6 + 6 + 12 bits
    EXPECT_EQ(non_intra_block_bits(kKernels, block.data(), scan), 28);

    // Intra, table one: DC size code, DC bits, end of block 0110.
    std::array<std::int16_t, 64> intra{};
    DcPredictors predictors;
    EXPECT_EQ(intra_block_bits(kKernels, intra, 1, 1, scan, predictors), 3 + 4);  // size 0: 100
    intra[0] = 5;  // luminance size 3: 101, then 3 bits
    EXPECT_EQ(intra_block_bits(kKernels, intra, 2, 1, scan, predictors), 3 + 3 + 4);
    EXPECT_EQ(predictors.luminance, 5);
    EXPECT_EQ(intra_block_bits(kKernels, intra, 3, 1, scan, predictors), 3 + 4);  // no difference
    EXPECT_EQ(intra_block_bits(kKernels, intra, 5, 1, scan, predictors), 3 + 3 + 4);  // Cb: 101
    EXPECT_EQ(predictors.cb, 5);

    // Type, four luminance and two chrominance DC size codes of 2 bits, six
    // ends of block (table zero 10, table one 0110).
    EXPECT_EQ(intra_macroblock_min_bits(PictureType::P, 0), 5 + 6 * 2 + 6 * 2);
    EXPECT_EQ(intra_macroblock_min_bits(PictureType::B, 1), 5 + 6 * 2 + 6 * 4);
    // The blocks still to come after block 2, after block 4, after block 6.
    EXPECT_EQ(intra_blocks_min_bits(3, 0), 4 * (2 + 2));
    EXPECT_EQ(intra_blocks_min_bits(5, 1), 2 * (2 + 4));
    EXPECT_EQ(intra_blocks_min_bits(7, 0), 0);

    PictureRecord picture;
    picture.picture_type = PictureType::P;
    picture.f_code = {{{1, 1}, {15, 15}}};
    MacroblockRecord mb;
    mb.uses_forward = true;
    VectorPredictors vectors;
    EXPECT_EQ(vector_bits(scratch, vectors, picture, mb), 2);  // two motion_code 0: 1 and 1
    mb.fwd_vector = {1, -1};                                   // 01s twice
    EXPECT_EQ(vector_bits(scratch, vectors, picture, mb), 6);
    EXPECT_EQ(vectors.pmv, (std::array<std::int32_t, 4>{}));  // the caller's stay
}

// The counted intra bits are what the block writer puts out, DC differential
// and predictor update included, for both AC tables, both scans, every block
// number and DC differences up to the largest size.
TEST(ModeDecision, IntraBlockBitsEqualTheWriter) {
    std::mt19937 random(15);
    std::uniform_int_distribution<int> small(-3, 3);
    std::uniform_int_distribution<int> any(-2047, 2047);
    std::uniform_int_distribution<int> dc(0, 2047);
    for (int trial = 0; trial < 200; ++trial) {
        const int intra_vlc_format = trial % 2;
        const ScanOrder& scan = scan_order(trial % 4 >= 2);
        std::array<std::int16_t, 64> levels{};
        for (std::size_t i = 1; i < 64; ++i) {
            if (random() % 3 == 0) levels[i] = static_cast<std::int16_t>(small(random));
            if (random() % 40 == 0) levels[i] = static_cast<std::int16_t>(any(random));
        }
        levels[0] = static_cast<std::int16_t>(dc(random));
        DcPredictors counted{static_cast<std::int32_t>(dc(random)), 0, 2047};
        DcPredictors written = counted;
        const int block_number = 1 + trial % 6;
        BitBuffer buffer(512);
        put_intra_block(kKernels, buffer, levels, block_number, intra_vlc_format, scan, written);
        EXPECT_EQ(intra_block_bits(kKernels, levels, block_number, intra_vlc_format, scan, counted),
                  buffer.gop_bits_total)
            << "trial " << trial;
        // The bound the intra candidate gives up by holds for every block.
        EXPECT_GE(buffer.gop_bits_total,
                  intra_blocks_min_bits(block_number, intra_vlc_format) -
                      intra_blocks_min_bits(block_number + 1, intra_vlc_format))
            << "trial " << trial;
        EXPECT_EQ(counted.luminance, written.luminance);
        EXPECT_EQ(counted.cb, written.cb);
        EXPECT_EQ(counted.cr, written.cr);
    }
}

}  // namespace
}  // namespace vomex
