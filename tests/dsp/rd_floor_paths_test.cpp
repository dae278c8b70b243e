// Every path of the intra cost floor's terms gives the reference's sums, on
// random blocks and on the extreme inputs, and the reference sums what its
// contract says.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/quant_arith.h"
#include "kernel_tables.h"

namespace vomex {
namespace {

using Words = std::array<std::int16_t, 64>;
using Products = std::array<std::int32_t, 64>;
using Bits = std::array<std::uint8_t, 48>;

struct FloorCase {
    Words coefficients;
    Words levels;
    Products products;
    Bits bits;
    float lambda;
};

Words random_words(std::mt19937& rng, int limit, int zero_percent) {
    std::uniform_int_distribution<int> value(-limit, limit);
    Words w;
    for (auto& v : w)
        v = static_cast<std::int16_t>(
            rng() % 100 < static_cast<unsigned>(zero_percent) ? 0 : value(rng));
    return w;
}

Bits random_bits(std::mt19937& rng) {
    Bits b;
    for (auto& v : b) v = static_cast<std::uint8_t>(2 + rng() % 23);
    return b;
}

Products random_products(std::mt19937& rng, int high) {
    Products p;
    for (auto& v : p) v = static_cast<std::int32_t>(rng() % static_cast<unsigned>(high + 1));
    return p;
}

std::vector<FloorCase> floor_cases() {
    std::mt19937 rng(4242);
    std::vector<FloorCase> cases;
    for (int n = 0; n < 2000; ++n) {
        const int mquant = 1 + n % 112;
        FloorCase c;
        c.coefficients = random_words(rng, 2047, 10);
        c.levels = random_words(rng, n % 3 == 0 ? 3 : 60, 40 + n % 50);
        c.products = random_products(rng, 255 * mquant);
        c.bits = random_bits(rng);
        c.lambda = (n % 7 == 0) ? 0.0f : 0.001f * static_cast<float>((n % 1000) * mquant);
        cases.push_back(c);
    }
    // The ends of every range: levels and coefficients of -32768 and 32767,
    // products at 0 and 65535, a lambda that makes every level pay or none.
    for (std::int16_t extreme : {std::int16_t{-32768}, std::int16_t{32767}, std::int16_t{1},
                                 std::int16_t{-1}, std::int16_t{2}, std::int16_t{-2048}}) {
        for (std::int32_t product : {0, 1, 16, 28560, 65535}) {
            for (float lambda : {0.0f, 0.45f, 1e6f}) {
                FloorCase c;
                c.coefficients.fill(static_cast<std::int16_t>(-extreme / 2));
                c.coefficients[5] = -32768;
                c.coefficients[63] = 32767;
                c.levels.fill(extreme);
                c.products.fill(product);
                c.bits = random_bits(rng);
                c.bits[41] = 255;
                c.lambda = lambda;
                cases.push_back(c);
            }
        }
    }
    return cases;
}

class RdFloorPathTest : public test::KernelPathTest {
  protected:
    void SetUp() override {
        if (!installs(&DspKernels::intra_floor_terms)) GTEST_SKIP() << "no floor path of its own";
    }
};

TEST_P(RdFloorPathTest, IntraFloorTermsMatchPortable) {
    for (const FloorCase& c : floor_cases()) {
        IntraFloorSums expected;
        IntraFloorSums actual{-1, -1};
        ref().intra_floor_terms(c.coefficients.data(), c.levels.data(), c.products.data(),
                                c.bits.data(), c.lambda, expected);
        path().intra_floor_terms(c.coefficients.data(), c.levels.data(), c.products.data(),
                                 c.bits.data(), c.lambda, actual);
        ASSERT_EQ(actual.distortion, expected.distortion) << "lambda " << c.lambda;
        ASSERT_EQ(actual.bits, expected.bits) << "lambda " << c.lambda;
    }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RdFloorPathTest);
INSTANTIATE_TEST_SUITE_P(Sets, RdFloorPathTest, ::testing::ValuesIn(test::simd_kernel_tables()),
                         test::table_name);

// One level of each kind against hand-made options: a level that pays as it
// is, one that pays one step nearer zero, one that pays nowhere, and the DC,
// which is never an option.
TEST(RdFloorTerms, TakeTheLeastOptionOfEachLevel) {
    const DspKernels k = portable_dsp_kernels();
    Words coefficients{};
    Words levels{};
    Products products;
    products.fill(16 * 4);  // reconstruction = 4 |level|
    Bits bits;
    bits.fill(10);
    bits[1] = 2;
    coefficients[0] = 400;
    levels[0] = 50;
    // 10 with level 3 (r 12): (12 - 20) 12 = -96 + 10; level 2 (r 8): -96 + 10 too,
    // not lower, so the level stays.
    coefficients[1] = 10;
    levels[1] = 3;
    // 5 with level 2 (r 8): (8 - 10) 8 = -16 + 10; level 1 (r 4): -24 + 2: nearer zero.
    coefficients[2] = 5;
    levels[2] = 2;
    // 1 with level -1 (r -4): (-4 - 2)(-4) = 24 + 2 > 0: zero.
    coefficients[3] = 1;
    levels[3] = -1;
    IntraFloorSums sums;
    k.intra_floor_terms(coefficients.data(), levels.data(), products.data(), bits.data(), 1.0f,
                        sums);
    EXPECT_EQ(sums.distortion, -96 - 24);
    EXPECT_EQ(sums.bits, 10 + 2);
}

}  // namespace
}  // namespace vomex
