// The quantization kernels on every path: the worked values, the edge cases,
// and inverse quantization against the standard's own formulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>

#include "dsp/quant_arith.h"
#include "kernel_tables.h"
#include "quant_kernels.h"

namespace vomex {
namespace {

using Block = std::array<int16_t, 64>;

TEST(QuantArith, PerCallConstantsAtTheEndsOfTheScale) {
    struct Case {
        int mquant;
        int multiplier;
        int rounding;
    };
    const Case cases[] = {{1, 32769, 1}, {8, 4097, 6}, {112, 293, 84}};
    for (const Case& c : cases) {
        EXPECT_EQ(quant_arith::forward_multiplier(c.mquant), c.multiplier) << c.mquant;
        EXPECT_EQ(quant_arith::intra_rounding(c.mquant), c.rounding) << c.mquant;
    }
}

class QuantKernelTest : public ::testing::TestWithParam<KernelSet> {
  protected:
    const DspKernels& k() const { return GetParam().kernels; }
};

TEST_P(QuantKernelTest, WorkedIntraValues) {
    // Flat 16: reciprocal 4096; mquant 8: M 4097, R 6; dc_precision_code 1: d 4, B 2.
    const QuantTables tables = build_quant_tables(test::flat_matrix(16), test::flat_matrix(16));
    Block c{};
    c[0] = 803;
    c[1] = 100;
    c[9] = -100;
    Block levels{};
    k().quantize_intra(tables, c.data(), levels.data(), 1, 8);
    EXPECT_EQ(levels[0], 201);
    EXPECT_EQ(levels[1], 12);
    EXPECT_EQ(levels[9], -12);

    Block only_dc{};
    only_dc[0] = levels[0];
    Block f{};
    k().dequantize_intra(tables, only_dc.data(), f.data(), 1, 8);
    EXPECT_EQ(f[0], 804);
}

TEST_P(QuantKernelTest, IntraDcAtEveryPrecision) {
    // floor((|c0| + d/2) / d) with d = 8, 4, 2, 1, and the sign of c0.
    struct Case {
        int16_t c0;
        int16_t level[4];
    };
    const Case cases[] = {{803, {100, 201, 402, 803}},
                          {-803, {-100, -201, -402, -803}},
                          {2047, {256, 512, 1024, 2047}},
                          {-2047, {-256, -512, -1024, -2047}},
                          {3, {0, 1, 2, 3}},
                          {-4, {-1, -1, -2, -4}},
                          {0, {0, 0, 0, 0}}};
    const QuantTables tables = build_quant_tables(test::kMpegIntra, test::kMpegNonIntra);
    for (const Case& cs : cases) {
        for (int dc = 0; dc <= 3; ++dc) {
            Block c{};
            c[0] = cs.c0;
            Block levels{};
            k().quantize_intra(tables, c.data(), levels.data(), dc, 16);
            EXPECT_EQ(levels[0], cs.level[dc]) << "c0 " << cs.c0 << " dc " << dc;
        }
    }
}

TEST_P(QuantKernelTest, ZeroCoefficientsGiveZeroLevelsAtEveryScale) {
    const QuantTables tables = build_quant_tables(test::kMpegIntra, test::kMpegNonIntra);
    const Block zeros{};
    for (int code = 1; code <= 31; ++code) {
        const int mquant = kNonLinearQuantiserScale[code];
        for (int dc = 0; dc <= 3; ++dc) {
            Block levels;
            levels.fill(99);
            k().quantize_intra(tables, zeros.data(), levels.data(), dc, mquant);
            ASSERT_EQ(levels, zeros) << "code " << code << " dc " << dc;
        }
        Block levels;
        levels.fill(99);
        int flag = 5;
        k().quantize_non_intra(tables, zeros.data(), levels.data(), mquant, flag);
        ASSERT_EQ(levels, zeros) << "code " << code;
        EXPECT_EQ(flag, -1);
    }
}

TEST_P(QuantKernelTest, ZeroLevelsReconstructToZeroExceptTheMismatchBit) {
    const QuantTables tables = build_quant_tables(test::kMpegIntra, test::kMpegNonIntra);
    const Block zeros{};
    Block expected{};
    expected[63] = 1;  // a sum of 0 is even
    for (int code = 1; code <= 31; ++code) {
        const int mquant = kNonLinearQuantiserScale[code];
        Block f;
        k().dequantize_non_intra(tables, zeros.data(), f.data(), mquant);
        ASSERT_EQ(f, expected) << "code " << code;
        for (int dc = 0; dc <= 3; ++dc) {
            k().dequantize_intra(tables, zeros.data(), f.data(), dc, mquant);
            ASSERT_EQ(f, expected) << "code " << code << " dc " << dc;
        }
    }
}

TEST_P(QuantKernelTest, NonIntraFlagMarksBlocksThatQuantizeToZero) {
    // Flat 16 at mquant 8: |c| <= 7 lies in the dead zone, |c| = 8 gives level 1.
    const QuantTables tables = build_quant_tables(test::flat_matrix(16), test::flat_matrix(16));
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> small(-7, 7);
    Block c;
    for (auto& v : c) v = static_cast<int16_t>(small(rng));
    Block levels;
    int flag = 0;
    k().quantize_non_intra(tables, c.data(), levels.data(), 8, flag);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(levels, Block{});

    for (int pos = 0; pos < 64; ++pos) {
        Block one = c;
        one[pos] = static_cast<int16_t>(pos % 2 ? -8 : 8);
        k().quantize_non_intra(tables, one.data(), levels.data(), 8, flag);
        EXPECT_EQ(flag, 0) << "position " << pos;
        EXPECT_EQ(levels[pos], pos % 2 ? -1 : 1) << "position " << pos;
    }
}

TEST_P(QuantKernelTest, ForwardLevelsSaturateAt2047) {
    // Non-intra entry 8, mquant 1, |c| 2040 would give 4080; intra entry 8 would give 4094.
    const QuantTables tables = build_quant_tables(test::flat_matrix(8), test::flat_matrix(8));
    Block c{};
    c[1] = 2040;
    c[2] = -2040;
    c[3] = 2047;
    c[4] = -2047;
    c[5] = 1023;  // 32 * 1023 / 8 / 2 = 2046: the largest value that stays below the limit
    Block levels;
    int flag = 0;
    k().quantize_non_intra(tables, c.data(), levels.data(), 1, flag);
    EXPECT_EQ(levels[1], 2047);
    EXPECT_EQ(levels[2], -2047);
    EXPECT_EQ(levels[3], 2047);
    EXPECT_EQ(levels[4], -2047);
    EXPECT_EQ(levels[5], 2046);
    EXPECT_EQ(flag, 0);
    k().quantize_intra(tables, c.data(), levels.data(), 0, 1);
    EXPECT_EQ(levels[1], 2047);
    EXPECT_EQ(levels[2], -2047);
    EXPECT_EQ(levels[3], 2047);
    EXPECT_EQ(levels[4], -2047);
    EXPECT_EQ(levels[5], 2046);
}

TEST_P(QuantKernelTest, DequantizeIntraDcOneAtPrecisionZero) {
    const QuantTables tables = build_quant_tables(test::kMpegIntra, test::kMpegNonIntra);
    Block levels{};
    levels[0] = 1;
    Block f;
    k().dequantize_intra(tables, levels.data(), f.data(), 0, 8);
    Block expected{};
    expected[0] = 8;
    expected[63] = 1;
    EXPECT_EQ(f, expected);
}

TEST_P(QuantKernelTest, DequantizeSaturatesAt2047And2048) {
    // Matrix 16 at mquant 112: product 1792.
    const QuantTables tables = build_quant_tables(test::flat_matrix(16), test::flat_matrix(16));
    struct Case {
        int16_t level;
        int16_t intra;
        int16_t non_intra;
    };
    const Case cases[] = {
        {2047, 2047, 2047}, {-2047, -2048, -2048},
        {1, 112, 168},      {-1, -112, -168},     // 1792 / 16 and 3 * 1792 / 32
        {18, 2016, 2047},   {-19, -2048, -2048},  // 18 * 112 fits, 37 * 56 does not
    };
    for (const Case& c : cases) {
        Block levels{};
        levels[5] = c.level;
        Block f;
        k().dequantize_intra(tables, levels.data(), f.data(), 0, 112);
        EXPECT_EQ(f[5], c.intra) << c.level;
        k().dequantize_non_intra(tables, levels.data(), f.data(), 112);
        EXPECT_EQ(f[5], c.non_intra) << c.level;
    }
}

TEST_P(QuantKernelTest, MismatchControlTogglesTheLastCoefficientOnEvenSums) {
    // Flat 16 at mquant 2: product 32, so a non-intra level l reconstructs to 2l + 1.
    const QuantTables tables = build_quant_tables(test::flat_matrix(16), test::flat_matrix(16));
    struct Case {
        int16_t first;  // level at position 0
        int16_t last;   // level at position 63
        int16_t f63;
    };
    const Case cases[] = {
        {0, 1, 3},          // sum 3, odd: unchanged
        {1, 1, 2},          // sum 6, even: 3 -> 2
        {1, -1, -4},        // sum 0, even: -3 -> -4
        {0, 0, 1},          // sum 0, even: 0 -> 1
        {1, 0, 0},          // sum 3, odd: unchanged
        {1, 1024, 2046},    // 2049 saturates to 2047; sum 2050, even: -> 2046
        {0, -1024, -2047},  // -2049 saturates to -2048; sum even: -> -2047
        {1, -1024, -2048},  // sum -2045, odd: unchanged
    };
    for (const Case& c : cases) {
        Block levels{};
        levels[0] = c.first;
        levels[63] = c.last;
        Block f;
        k().dequantize_non_intra(tables, levels.data(), f.data(), 2);
        EXPECT_EQ(f[63], c.f63) << c.first << " " << c.last;
    }
}

TEST_P(QuantKernelTest, InPlaceCallsMatchSeparateBuffers) {
    const QuantTables tables = build_quant_tables(test::kMpegIntra, test::kMpegNonIntra);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> value(-2047, 2047);
    for (int n = 0; n < 31 * 4; ++n) {
        const int mquant = kNonLinearQuantiserScale[1 + n % 31];
        const int dc = n / 31;
        Block input;
        for (auto& v : input) v = static_cast<int16_t>(value(rng) >> (rng() % 8));
        Block expected;
        Block block = input;
        k().quantize_intra(tables, input.data(), expected.data(), dc, mquant);
        k().quantize_intra(tables, block.data(), block.data(), dc, mquant);
        ASSERT_EQ(block, expected) << "quantize_intra " << n;
        int expected_flag = 0;
        int flag = 0;
        block = input;
        k().quantize_non_intra(tables, input.data(), expected.data(), mquant, expected_flag);
        k().quantize_non_intra(tables, block.data(), block.data(), mquant, flag);
        ASSERT_EQ(block, expected) << "quantize_non_intra " << n;
        ASSERT_EQ(flag, expected_flag);
        const Block levels = expected;
        block = levels;
        k().dequantize_intra(tables, levels.data(), expected.data(), dc, mquant);
        k().dequantize_intra(tables, block.data(), block.data(), dc, mquant);
        ASSERT_EQ(block, expected) << "dequantize_intra " << n;
        block = levels;
        k().dequantize_non_intra(tables, levels.data(), expected.data(), mquant);
        k().dequantize_non_intra(tables, block.data(), block.data(), mquant);
        ASSERT_EQ(block, expected) << "dequantize_non_intra " << n;
    }
}

// Inverse quantization as ISO/IEC 13818-2 clause 7.4 writes it: division
// truncating toward zero, saturation, then the sum-parity correction of F[7][7].
Block iso_dequantize(const Block& qf, const std::array<int16_t, 64>& w, int mquant, bool intra,
                     int dc_precision_code) {
    Block f;
    long sum = 0;
    for (int k = 0; k < 64; ++k) {
        long v;
        if (intra && k == 0) {
            v = qf[0] * (8 >> dc_precision_code);
        } else {
            const int rounding = intra ? 0 : (qf[k] > 0) - (qf[k] < 0);
            v = (2L * qf[k] + rounding) * w[k] * mquant / 32;
        }
        v = std::clamp(v, -2048L, 2047L);
        f[k] = static_cast<int16_t>(v);
        sum += v;
    }
    if (sum % 2 == 0) f[63] = static_cast<int16_t>(f[63] % 2 != 0 ? f[63] - 1 : f[63] + 1);
    return f;
}

// Mostly small levels with the occasional large one, half of them zero.
int16_t random_level(std::mt19937& rng, int limit) {
    if (rng() % 2) return 0;
    const int bits = static_cast<int>(rng() % 12);
    const int magnitude = std::min(static_cast<int>(rng() % (2u << bits)), limit);
    return static_cast<int16_t>(rng() % 2 ? -magnitude : magnitude);
}

TEST_P(QuantKernelTest, InverseQuantizationMatchesTheStandardFormulation) {
    const QuantTables tables = build_quant_tables(test::kMpegIntra, test::kMpegNonIntra);
    std::mt19937 rng(2024);
    for (int n = 0; n < 2000; ++n) {
        const int mquant = kNonLinearQuantiserScale[1 + n % 31];
        const int dc = (n / 31) % 4;
        Block qf;
        for (auto& l : qf) l = random_level(rng, 2047);
        qf[0] = random_level(rng, 2047 >> (3 - dc));
        Block f;
        k().dequantize_intra(tables, qf.data(), f.data(), dc, mquant);
        ASSERT_EQ(f, iso_dequantize(qf, test::kMpegIntra, mquant, true, dc)) << "block " << n;
        k().dequantize_non_intra(tables, qf.data(), f.data(), mquant);
        ASSERT_EQ(f, iso_dequantize(qf, test::kMpegNonIntra, mquant, false, 0)) << "block " << n;
    }
}

TEST_P(QuantKernelTest, ForwardLevelsStayWithinOneOfTheExactQuotients) {
    // The reciprocals only approximate the divisions by the matrix entry and by
    // 2 * mquant; the levels may be off by one from the exact quotients, never more.
    const QuantTables tables = build_quant_tables(test::kMpegIntra, test::kMpegNonIntra);
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> coefficient(-2047, 2047);
    for (int n = 0; n < 500; ++n) {
        const int mquant = kNonLinearQuantiserScale[1 + n % 31];
        const int dc = n % 4;
        const int bias = (8 >> dc) / 2;
        Block c;
        for (auto& v : c) v = static_cast<int16_t>(coefficient(rng) >> (rng() % 8));
        Block intra;
        Block non_intra;
        int flag = 0;
        k().quantize_intra(tables, c.data(), intra.data(), dc, mquant);
        k().quantize_non_intra(tables, c.data(), non_intra.data(), mquant, flag);
        for (int i = 1; i < 64; ++i) {
            const int a = std::abs(c[i]);
            const int sign = c[i] < 0 ? -1 : 1;
            const int wi = test::kMpegIntra[i];
            const int wn = test::kMpegNonIntra[i];
            const int exact_intra =
                std::min(((32 * a + bias) / wi + (3 * mquant + 2) / 4) / (2 * mquant), 2047);
            const int exact_non_intra = std::min(((32 * a + wn / 2) / wn) / (2 * mquant), 2047);
            ASSERT_LE(std::abs(intra[i] - sign * exact_intra), 1) << "c " << c[i] << " k " << i;
            ASSERT_LE(std::abs(non_intra[i] - sign * exact_non_intra), 1)
                << "c " << c[i] << " k " << i;
            if (a == 0) {
                ASSERT_EQ(non_intra[i], 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, QuantKernelTest, ::testing::ValuesIn(test::kernel_tables()),
                         test::table_name);

}  // namespace
}  // namespace vomex
