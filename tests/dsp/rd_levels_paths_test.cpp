// Every path of the rate-distortion level kernels gives the reference's
// answers, on random blocks and on the extreme inputs, and the reference
// answers what its contract says.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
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

class RdLevelsPathTest : public test::KernelPathTest {
  protected:
    void SetUp() override {
        if (!installs(&DspKernels::intra_floor_terms)) GTEST_SKIP() << "no path of its own";
    }
};

TEST_P(RdLevelsPathTest, IntraFloorTermsMatchPortable) {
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

// Levels near their coefficients' nearest (so that both answers occur) and
// the floor cases' extremes, for both kinds of block.
TEST_P(RdLevelsPathTest, LevelsNearestMatchesPortable) {
    if (!installs(&DspKernels::levels_nearest)) GTEST_SKIP() << "no path of its own";
    std::mt19937 rng(99);
    int nearest = 0;
    int not_nearest = 0;
    std::vector<std::pair<FloorCase, bool>> cases;
    for (const FloorCase& c : floor_cases()) {
        cases.push_back({c, false});
        cases.push_back({c, true});
    }
    // Half as many again: each level the nearest of its kind at a flat
    // product, one level in eight then moved by one.
    for (std::size_t n = 0, count = cases.size() / 2; n < count; ++n) {
        FloorCase c = cases[n].first;
        const bool intra = n % 2 == 0;
        const std::int32_t product = 16 * static_cast<std::int32_t>(1 + rng() % 8);
        c.products.fill(product);
        for (std::size_t k = 0; k < 64; ++k) {
            const auto rebuilt = [&](int level) {
                const auto l = static_cast<std::int16_t>(level);
                return intra ? quant_arith::intra_ac_reconstruction(l, product)
                             : quant_arith::non_intra_reconstruction(l, product);
            };
            const int guess = c.coefficients[k] * 16 / product / (intra ? 1 : 2);
            int best = 0;
            for (int level = guess - 2; level <= guess + 2; ++level) {
                if (std::abs(c.coefficients[k] - rebuilt(level)) <
                    std::abs(c.coefficients[k] - rebuilt(best)))
                    best = level;
            }
            const int moved = rng() % 8 == 0 ? (rng() % 2 ? 1 : -1) : 0;
            c.levels[k] = static_cast<std::int16_t>(std::clamp(best + moved, -2047, 2047));
        }
        cases.push_back({c, intra});
    }
    for (const auto& [c, intra] : cases) {
        const bool expected =
            ref().levels_nearest(c.coefficients.data(), c.levels.data(), c.products.data(), intra);
        ASSERT_EQ(
            path().levels_nearest(c.coefficients.data(), c.levels.data(), c.products.data(), intra),
            expected)
            << (intra ? "intra" : "non-intra");
        (expected ? nearest : not_nearest) += 1;
    }
    EXPECT_GT(nearest, 100);
    EXPECT_GT(not_nearest, 100);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RdLevelsPathTest);
INSTANTIATE_TEST_SUITE_P(Sets, RdLevelsPathTest, ::testing::ValuesIn(test::simd_kernel_tables()),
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

// One level of each kind at a flat product of 64 (intra r = 4 |L|, non-intra
// r = 2 (2 |L| + 1)): the answer is no as soon as one level is not strictly
// the nearest, ties included; the DC of an intra block does not count.
TEST(RdLevelsNearest, EveryLevelMustBeStrictlyTheNearest) {
    const DspKernels k = portable_dsp_kernels();
    Products products;
    products.fill(64);
    struct Case {
        bool intra;
        std::int16_t coefficient;
        std::int16_t level;
        bool nearest;
    };
    for (const Case& c : {Case{true, 13, 3, true},                            // 12 against 8 and 0
                          Case{true, 10, 3, false},                           // 12 ties 8
                          Case{true, 9, 3, false},                            // 8 is nearer
                          Case{true, 1, 1, false},                            // 0 is nearer
                          Case{true, -2, -1, false},                          // -4 ties 0
                          Case{true, -3, -1, true}, Case{false, 6, 1, true},  // 6 against 0
                          Case{false, 3, 1, false},                           // 6 ties 0
                          Case{false, 8, 2, false},                           // 10 ties 6
                          Case{false, 9, 2, true}}) {                         // 10 against 6 and 0
        SCOPED_TRACE(std::to_string(c.coefficient) + " level " + std::to_string(c.level));
        Words coefficients{};
        Words levels{};
        coefficients[9] = c.coefficient;
        levels[9] = c.level;
        // A DC far from its level changes nothing for intra blocks.
        coefficients[0] = c.intra ? 500 : 0;
        levels[0] = c.intra ? 1 : 0;
        EXPECT_EQ(k.levels_nearest(coefficients.data(), levels.data(), products.data(), c.intra),
                  c.nearest);
    }
}

}  // namespace
}  // namespace vomex
