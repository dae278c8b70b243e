// The block scan kernels: the reference answers what its contract says, and
// every path gives the reference's answers on random blocks and at the ends
// of the int16 range.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "kernel_tables.h"

namespace vomex {
namespace {

using Block = std::array<std::int16_t, 64>;

// Values of every size: small, multiples of 256 (whose low byte is 0, which a
// byte-wise test of zero would miss) and the ends of the range.
constexpr std::int16_t kMaskValues[] = {0,   1,     -1,   2,     255,    256,   -256,
                                        512, -2048, 2047, 32767, -32768, 0x100, 0x7F00};
constexpr std::int16_t kEnergyValues[] = {0, 1, -1, 7, -300, 2047, -2048, 32767, -32768, 181};

// From all zero (n % 64 == 0) to dense blocks of `values`, with the raster
// mask each should give.
struct MaskCase {
    Block levels{};
    std::uint64_t mask = 0;
};

std::vector<MaskCase> mask_cases() {
    std::vector<MaskCase> cases;
    std::uint32_t noise = 91;
    for (int n = 0; n < 2000; ++n) {
        MaskCase c;
        for (int k = 0; k < 64; ++k) {
            noise = noise * 1664525u + 1013904223u;
            if (static_cast<int>(noise >> 26) >= n % 64) continue;
            c.levels[static_cast<std::size_t>(k)] =
                kMaskValues[(noise >> 8) % std::size(kMaskValues)];
            if (c.levels[static_cast<std::size_t>(k)] != 0) c.mask |= std::uint64_t{1} << k;
        }
        cases.push_back(c);
    }
    // One non-zero level at each position, as the lowest and the highest.
    for (int k = 0; k < 64; ++k) {
        for (const std::int16_t v : {std::int16_t{-32768}, std::int16_t{0x100}}) {
            MaskCase c;
            c.levels[static_cast<std::size_t>(k)] = v;
            c.mask = std::uint64_t{1} << k;
            cases.push_back(c);
        }
    }
    return cases;
}

struct EnergyCase {
    Block coefficients{};
    std::int64_t energy = 0;
};

std::vector<EnergyCase> energy_cases() {
    std::vector<EnergyCase> cases;
    // Nothing but -32768: each pair of squares fills all 32 bits of a
    // multiply-add.
    EnergyCase extreme;
    extreme.coefficients.fill(-32768);
    extreme.energy = std::int64_t{64} << 30;
    cases.push_back(extreme);
    std::uint32_t noise = 5;
    for (int n = 0; n < 2000; ++n) {
        EnergyCase c;
        for (auto& v : c.coefficients) {
            noise = noise * 1664525u + 1013904223u;
            v = kEnergyValues[(noise >> 8) % std::size(kEnergyValues)];
            c.energy += std::int64_t{v} * std::int64_t{v};
        }
        cases.push_back(c);
    }
    return cases;
}

TEST(BlockScanReference, NonZeroMaskMarksEveryNonZeroLevel) {
    const DspKernels k = portable_dsp_kernels();
    for (const MaskCase& c : mask_cases()) {
        ASSERT_EQ(k.nonzero_raster_mask(c.levels.data()), c.mask);
    }
}

TEST(BlockScanReference, CoefficientEnergyIsTheExactSumOfSquares) {
    const DspKernels k = portable_dsp_kernels();
    for (const EnergyCase& c : energy_cases()) {
        ASSERT_EQ(k.coefficient_energy(c.coefficients.data()), c.energy);
    }
}

class BlockScanPathTest : public test::KernelPathTest {};

TEST_P(BlockScanPathTest, NonZeroMaskMatchesPortable) {
    if (!installs(&DspKernels::nonzero_raster_mask)) GTEST_SKIP() << "no path of its own";
    for (const MaskCase& c : mask_cases()) {
        ASSERT_EQ(path().nonzero_raster_mask(c.levels.data()),
                  ref().nonzero_raster_mask(c.levels.data()));
    }
}

TEST_P(BlockScanPathTest, CoefficientEnergyMatchesPortable) {
    if (!installs(&DspKernels::coefficient_energy)) GTEST_SKIP() << "no path of its own";
    for (const EnergyCase& c : energy_cases()) {
        ASSERT_EQ(path().coefficient_energy(c.coefficients.data()),
                  ref().coefficient_energy(c.coefficients.data()));
    }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BlockScanPathTest);
INSTANTIATE_TEST_SUITE_P(Sets, BlockScanPathTest, ::testing::ValuesIn(test::simd_kernel_tables()),
                         test::table_name);

}  // namespace
}  // namespace vomex
