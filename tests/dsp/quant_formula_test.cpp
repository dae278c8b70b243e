// Non-intra forward quantization on every path, at every quantiser scale of
// the non-linear table, against the designed formula evaluated here in plain
// integers: t = mulhu(32a + (w >> 1), floor(65536 / w)), level =
// mulhu(t, floor((32768 + mquant) / mquant)), at most 2047, with the sign of
// the coefficient. The rounding term w >> 1 and the truncating second step (the
// dead zone) are what inter blocks and every P- and B-picture depend on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel_tables.h"
#include "quant_kernels.h"

namespace vomex {
namespace {

using Block = std::array<int16_t, 64>;

int designed_non_intra_level(int coefficient, int weight, int mquant) {
    const std::uint32_t a = static_cast<std::uint32_t>(std::abs(coefficient));
    // Every intermediate value is an unsigned 16-bit one.
    const std::uint32_t scaled = (32 * a + (static_cast<std::uint32_t>(weight) >> 1)) & 0xFFFF;
    const std::uint32_t reciprocal = 65536 / static_cast<std::uint32_t>(weight);
    const std::uint32_t t = (scaled * reciprocal) >> 16;
    const std::uint32_t multiplier =
        (32768 + static_cast<std::uint32_t>(mquant)) / static_cast<std::uint32_t>(mquant);
    const int level = std::min<int>(static_cast<int>((t * multiplier) >> 16), 2047);
    return coefficient < 0 ? -level : level;
}

// Weights from the smallest the matrices may hold to the largest.
std::array<int16_t, 64> spread_matrix() {
    std::array<int16_t, 64> m;
    for (int k = 0; k < 64; ++k) m[static_cast<std::size_t>(k)] = static_cast<int16_t>(2 + k * 4);
    m[63] = 255;
    return m;
}

class NonIntraFormula : public ::testing::TestWithParam<KernelSet> {};

TEST_P(NonIntraFormula, EveryScaleAndMagnitudeFollowsTheFormula) {
    const DspKernels& k = GetParam().kernels;
    const std::array<int16_t, 64> matrices[] = {test::kMpegNonIntra, test::flat_matrix(16),
                                                spread_matrix()};
    for (const auto& matrix : matrices) {
        const QuantTables tables = build_quant_tables(test::kMpegIntra, matrix);
        for (int code = 1; code <= kQuantiserScaleCodes; ++code) {
            const int mquant = kNonLinearQuantiserScale[static_cast<std::size_t>(code)];
            // Position k of block `base` holds magnitude (base + 37k) mod 2048,
            // so that each weight meets magnitudes all over the range, of
            // both signs.
            for (int base = 0; base < 2048; base += 3) {
                Block c;
                for (int i = 0; i < 64; ++i) {
                    const int a = (base + 37 * i) % 2048;
                    c[static_cast<std::size_t>(i)] =
                        static_cast<int16_t>(((i + base) & 1) != 0 ? -a : a);
                }
                Block levels;
                int flag = 0;
                k.quantize_non_intra(tables, c.data(), levels.data(), mquant, flag);
                bool all_zero = true;
                for (int i = 0; i < 64; ++i) {
                    const auto s = static_cast<std::size_t>(i);
                    ASSERT_EQ(levels[s], designed_non_intra_level(c[s], matrix[s], mquant))
                        << "mquant " << mquant << " weight " << matrix[s] << " coefficient "
                        << c[s];
                    all_zero = all_zero && levels[s] == 0;
                }
                ASSERT_EQ(flag, all_zero ? -1 : 0) << "mquant " << mquant << " base " << base;
            }
        }
    }
}

// The dead zone at every scale: with weight 16 a step is mquant, and a
// coefficient just below one step quantizes to 0, one and a half steps to 1
// (where a rounding quantizer would give 2).
TEST_P(NonIntraFormula, DeadZoneOfOneStepAtEveryScale) {
    const DspKernels& k = GetParam().kernels;
    const QuantTables tables = build_quant_tables(test::kMpegIntra, test::flat_matrix(16));
    for (int code = 1; code <= kQuantiserScaleCodes; ++code) {
        const int mquant = kNonLinearQuantiserScale[static_cast<std::size_t>(code)];
        Block c{};
        c[0] = static_cast<int16_t>(mquant - 1);
        c[1] = static_cast<int16_t>(-(mquant - 1));
        c[2] = static_cast<int16_t>(3 * mquant / 2);
        c[3] = static_cast<int16_t>(-(3 * mquant / 2));
        Block levels;
        int flag = 0;
        k.quantize_non_intra(tables, c.data(), levels.data(), mquant, flag);
        EXPECT_EQ(levels[0], 0) << mquant;
        EXPECT_EQ(levels[1], 0) << mquant;
        EXPECT_EQ(levels[2], 1) << mquant;
        EXPECT_EQ(levels[3], -1) << mquant;
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, NonIntraFormula, ::testing::ValuesIn(test::kernel_tables()),
                         test::table_name);

}  // namespace
}  // namespace vomex
