// Every path of the quantization kernels gives the reference's output, on
// random blocks and on the extreme inputs.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "kernel_tables.h"
#include "quant_kernels.h"

namespace vomex {
namespace {

using Block = std::array<int16_t, 64>;
using Matrix = std::array<int16_t, 64>;

// Both bounds are inclusive and must fit in int16, since each entry is narrowed after it is drawn.
Matrix random_matrix(std::mt19937& rng, int low, int high) {
    std::uniform_int_distribution<int> entry(low, high);
    Matrix m;
    for (auto& v : m) v = static_cast<int16_t>(entry(rng));
    return m;
}

// Random values over the whole range, thinned toward small magnitudes as DCT
// output usually is.
Block random_block(std::mt19937& rng, int limit) {
    std::uniform_int_distribution<int> value(-limit, limit);
    Block b;
    // Each value is shifted right by 0 ... 9 bits, so small magnitudes dominate while full-range
    // ones still occur. Negative values round downward: 2047 >> 9 is 3 but -2047 >> 9 is -4, and
    // -1 stays -1.
    for (auto& v : b) v = static_cast<int16_t>(value(rng) >> (rng() % 10));
    return b;
}

std::vector<Block> edge_blocks() {
    std::vector<Block> blocks;
    auto filled = [](int16_t v) {
        Block b;
        b.fill(v);
        return b;
    };
    // These include values just inside and just outside the 2047 limit used for ordinary random
    // blocks, and both int16 limits. The -32768 block has no positive counterpart in 16 bits,
    // which tests how a path takes magnitudes.
    for (int16_t v : {0, 1, -1, 2047, -2047, 2048, -2048, 32767, -32768})
        blocks.push_back(filled(v));
    Block alternating;
    for (int k = 0; k < 64; ++k) alternating[k] = static_cast<int16_t>(k % 2 ? -2047 : 2047);
    blocks.push_back(alternating);
    Block ramp;
    // Runs from -2047 at k = 0 to 63 * 65 - 2047 = 2048 at k = 63, so every position holds a
    // different value and a mixed-up element order shows.
    for (int k = 0; k < 64; ++k) ramp[k] = static_cast<int16_t>(k * 65 - 2047);
    blocks.push_back(ramp);
    return blocks;
}

// Compares one kernel path with the reference on one block, forward and inverse.
void expect_same_as_reference(const DspKernels& path, const QuantTables& tables, const Block& input,
                              int mquant, int dc) {
    // The assertions below return only from this function, not from the test that called it.
    // Callers therefore check HasFatalFailure() after it to stop at the first mismatch.
    const DspKernels ref = portable_dsp_kernels();
    Block expected;
    Block actual;
    ref.quantize_intra(tables, input.data(), expected.data(), dc, mquant);
    path.quantize_intra(tables, input.data(), actual.data(), dc, mquant);
    ASSERT_EQ(actual, expected) << "quantize_intra mquant " << mquant << " dc " << dc;

    // The flags start with different values, so a path that never sets its flag cannot match the
    // reference by accident.
    int expected_flag = 7;
    int actual_flag = 9;
    ref.quantize_non_intra(tables, input.data(), expected.data(), mquant, expected_flag);
    path.quantize_non_intra(tables, input.data(), actual.data(), mquant, actual_flag);
    ASSERT_EQ(actual, expected) << "quantize_non_intra mquant " << mquant;
    ASSERT_EQ(actual_flag, expected_flag) << "quantize_non_intra mquant " << mquant;

    // The input doubles as a block of levels.
    ref.dequantize_intra(tables, input.data(), expected.data(), dc, mquant);
    path.dequantize_intra(tables, input.data(), actual.data(), dc, mquant);
    ASSERT_EQ(actual, expected) << "dequantize_intra mquant " << mquant << " dc " << dc;

    ref.dequantize_non_intra(tables, input.data(), expected.data(), mquant);
    path.dequantize_non_intra(tables, input.data(), actual.data(), mquant);
    ASSERT_EQ(actual, expected) << "dequantize_non_intra mquant " << mquant;
}

class QuantPathEquivalence : public test::KernelPathTest {
  protected:
    // Skipping here keeps the test body from running. One installed kernel out of the four is
    // enough to go on, and expect_same_as_reference then calls all four entries of the table.
    void SetUp() override {
        if (!installs(&DspKernels::quantize_intra) && !installs(&DspKernels::quantize_non_intra) &&
            !installs(&DspKernels::dequantize_intra) &&
            !installs(&DspKernels::dequantize_non_intra))
            GTEST_SKIP() << "no quantization path of its own";
    }
};

TEST_P(QuantPathEquivalence, RandomBlocksAtEveryScaleAndPrecision) {
    std::mt19937 rng(1234);
    std::vector<QuantTables> tables;
    tables.push_back(build_quant_tables(test::kMpegIntra, test::kMpegNonIntra));
    tables.push_back(build_quant_tables(test::flat_matrix(2), test::flat_matrix(255)));
    for (int i = 0; i < 4; ++i)
        tables.push_back(
            build_quant_tables(random_matrix(rng, 2, 255), random_matrix(rng, 2, 255)));
    for (const QuantTables& t : tables) {
        // The count is 31 scale codes times 4 dc values times 8, so each combination meets eight
        // random blocks per table set.
        for (int n = 0; n < 31 * 4 * 8; ++n) {
            // Codes run from 1 to 31, and dc advances once per full round of codes. For n = 100
            // the code is 1 + 100 % 31 = 8 and dc is 100 / 31 = 3; at n = 124 the cycle begins
            // again.
            const int mquant = kNonLinearQuantiserScale[1 + n % 31];
            const int dc = (n / 31) % 4;
            expect_same_as_reference(path(), t, random_block(rng, 2047), mquant, dc);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_P(QuantPathEquivalence, EdgeBlocksAndOutOfRangeValues) {
    std::mt19937 rng(77);
    const QuantTables tables[] = {
        build_quant_tables(test::kMpegIntra, test::kMpegNonIntra),
        build_quant_tables(test::flat_matrix(2), test::flat_matrix(2)),
        build_quant_tables(test::flat_matrix(255), test::flat_matrix(255))};
    std::vector<Block> inputs = edge_blocks();
    // Beyond the forward range the 16-bit arithmetic wraps; the paths must still agree.
    for (int i = 0; i < 16; ++i) inputs.push_back(random_block(rng, 32767));
    for (const QuantTables& t : tables) {
        for (const Block& input : inputs) {
            // Each input meets all 31 codes and all four dc values. With 11 edge blocks and 16
            // random ones that makes 27 * 124 = 3348 comparisons per table set.
            for (int code = 1; code <= 31; ++code) {
                for (int dc = 0; dc <= 3; ++dc) {
                    expect_same_as_reference(path(), t, input, kNonLinearQuantiserScale[code], dc);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST_P(QuantPathEquivalence, UnusualTablesAndScales) {
    // Products beyond 16 bits (entries above 585, or negative ones), entries of
    // 0 and 1 without a reciprocal, and an mquant outside the scale (row 0).
    std::mt19937 rng(5);
    // The entry 600 times the largest mquant used below, 112, is 67200, more than an unsigned
    // 16-bit value can hold. The last two sets supply negative entries, ones and zeros.
    const QuantTables tables[] = {
        build_quant_tables(test::flat_matrix(600), test::flat_matrix(16)),
        build_quant_tables(test::flat_matrix(16), random_matrix(rng, -300, 4000)),
        build_quant_tables(test::flat_matrix(1), test::flat_matrix(0))};
    for (const QuantTables& t : tables) {
        for (int i = 0; i < 50; ++i) {
            const Block input = random_block(rng, 2047);
            for (int mquant : {1, 9, 112})
                expect_same_as_reference(path(), t, input, mquant, i % 4);
            // The check follows the loop over the scales, so one block can report up to three
            // mismatches before the test stops.
            if (HasFatalFailure()) return;
        }
    }
}

// Needed for the same reason as in the pixel tests: a build or machine with no SIMD tables yields
// no instances, and that must not count as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(QuantPathEquivalence);
INSTANTIATE_TEST_SUITE_P(Sets, QuantPathEquivalence,
                         ::testing::ValuesIn(test::simd_kernel_tables()), test::table_name);

}  // namespace
}  // namespace vomex
