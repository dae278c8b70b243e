// Every path of each DCT kernel gives the same integers as the portable
// reference, on random blocks of several ranges and on edge blocks that drive
// the 16-bit intermediates into saturation.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kernel_tables.h"

namespace vomex {
namespace {

using Block16 = std::array<std::int16_t, 64>;
using Block8 = std::array<std::int8_t, 64>;

Block16 filled(std::int16_t v) {
    Block16 b;
    b.fill(v);
    return b;
}

// Random blocks over nested ranges, from the transforms' working domains up to
// the whole word, plus constant, single-element and checkerboard blocks at the
// extremes.
std::vector<Block16> word_blocks() {
    std::vector<Block16> blocks;
    // The fixed seed repeats the same blocks on each run with a given standard library, so a block
    // number in a failure message can be looked up again. Blocks 0 to 7999 are the four ranges in
    // turn, 2000 each.
    std::mt19937 rng(20240611);
    constexpr int kRanges[][2] = {{-5, 5}, {-256, 255}, {-2048, 2047}, {-32768, 32767}};
    for (const auto& range : kRanges) {
        std::uniform_int_distribution<int> dist(range[0], range[1]);
        for (int n = 0; n < 2000; ++n) {
            Block16 b;
            for (auto& v : b) v = static_cast<std::int16_t>(dist(rng));
            blocks.push_back(b);
        }
    }
    // Sparse blocks like real coefficient blocks: a few large values in zeros.
    std::uniform_int_distribution<int> position(0, 63);
    std::uniform_int_distribution<int> value(-2048, 2047);
    for (int n = 0; n < 2000; ++n) {
        Block16 b{};
        // Between 1 and 6 writes per block, from n % 6. Positions may repeat, and a later write
        // then replaces the earlier one, so a block can hold fewer nonzero values than writes.
        for (int k = n % 6; k >= 0; --k) b[position(rng)] = static_cast<std::int16_t>(value(rng));
        blocks.push_back(b);
    }
    constexpr std::int16_t kExtremes[] = {0,    1,     -1,    255,   -255,  2047,
                                          2048, -2047, -2048, 32767, -32768};
    // Each extreme adds 66 blocks: flat, 64 with one element set, and a checkerboard. They start
    // at index 10000, so block 10067 is the value 1 alone at position 0.
    for (std::int16_t v : kExtremes) {
        blocks.push_back(filled(v));
        for (int i = 0; i < 64; ++i) {
            Block16 b{};
            b[i] = v;
            blocks.push_back(b);
        }
        Block16 checker;
        for (int i = 0; i < 64; ++i) {
            // The parity of row plus column picks the square. The partner is -1 - v rather than -v
            // because it stays in range for each word: -32768 pairs with 32767, where negation
            // would overflow.
            checker[i] = ((i >> 3) + i) & 1 ? v : static_cast<std::int16_t>(-1 - v);
        }
        blocks.push_back(checker);
    }
    return blocks;
}

std::vector<Block8> byte_blocks() {
    std::vector<Block8> blocks;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> dist(-128, 127);
    for (int n = 0; n < 5000; ++n) {
        Block8 b;
        for (auto& v : b) v = static_cast<std::int8_t>(dist(rng));
        blocks.push_back(b);
    }
    // These follow the 5000 random blocks, 65 per value: one flat block, then one for each
    // position.
    for (std::int8_t v :
         {std::int8_t{0}, std::int8_t{1}, std::int8_t{-1}, std::int8_t{127}, std::int8_t{-128}}) {
        Block8 flat;
        flat.fill(v);
        blocks.push_back(flat);
        for (int i = 0; i < 64; ++i) {
            Block8 b{};
            b[i] = v;
            blocks.push_back(b);
        }
    }
    return blocks;
}

template <typename In, typename Out>
using Kernel = void (*)(const In*, Out*);

// Stops after three mismatches so that a broken kernel does not flood the log. The outputs start
// uninitialised and are compared whole, so a kernel has to write all 64 elements.
template <typename In, typename Out>
void expect_agree(Kernel<In, Out> reference, Kernel<In, Out> path,
                  const std::vector<std::array<In, 64>>& blocks) {
    int mismatches = 0;
    for (std::size_t n = 0; n < blocks.size() && mismatches < 3; ++n) {
        std::array<Out, 64> expected;
        std::array<Out, 64> actual;
        reference(blocks[n].data(), expected.data());
        path(blocks[n].data(), actual.data());
        if (actual != expected) {
            ++mismatches;
            ADD_FAILURE() << "differs from the portable path on block " << n;
        }
    }
}

// The 16-bit kernels may transform a block in place.
void expect_in_place_agrees(Kernel<std::int16_t, std::int16_t> kernel,
                            const std::vector<Block16>& blocks) {
    // The step of 97 samples 111 of the 10726 word blocks, reaching each group of them at little
    // cost.
    for (std::size_t n = 0; n < blocks.size(); n += 97) {
        Block16 separate;
        kernel(blocks[n].data(), separate.data());
        Block16 in_place = blocks[n];
        kernel(in_place.data(), in_place.data());
        EXPECT_EQ(in_place, separate) << "block " << n;
    }
}

class DctPathTest : public test::KernelPathTest {};

TEST_P(DctPathTest, ForwardS16MatchesPortable) {
    // An entry that this set did not install comes from an earlier table, so comparing it here
    // would only repeat work.
    if (!installs(&DspKernels::fdct_s16)) GTEST_SKIP();
    expect_agree(ref().fdct_s16, path().fdct_s16, word_blocks());
    expect_in_place_agrees(path().fdct_s16, word_blocks());
}

TEST_P(DctPathTest, ForwardS8MatchesPortable) {
    if (!installs(&DspKernels::fdct_s8)) GTEST_SKIP();
    expect_agree(ref().fdct_s8, path().fdct_s8, byte_blocks());
}

TEST_P(DctPathTest, InverseS16MatchesPortable) {
    if (!installs(&DspKernels::idct_s16)) GTEST_SKIP();
    expect_agree(ref().idct_s16, path().idct_s16, word_blocks());
    expect_in_place_agrees(path().idct_s16, word_blocks());
}

TEST_P(DctPathTest, InverseS8MatchesPortable) {
    if (!installs(&DspKernels::idct_s8)) GTEST_SKIP();
    // The input is coefficients, hence word blocks. There is no in-place check because input and
    // output elements differ in size.
    expect_agree(ref().idct_s8, path().idct_s8, word_blocks());
}

// The parameterized suite leaves out the portable table, so its in-place use is checked here.
TEST(DctReference, TransformsInPlace) {
    const DspKernels portable = portable_dsp_kernels();
    expect_in_place_agrees(portable.fdct_s16, word_blocks());
    expect_in_place_agrees(portable.idct_s16, word_blocks());
}

// On a processor without SIMD sets the parameter list is empty, which GoogleTest would otherwise
// report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DctPathTest);
INSTANTIATE_TEST_SUITE_P(Sets, DctPathTest, ::testing::ValuesIn(test::simd_kernel_tables()),
                         test::table_name);

}  // namespace
}  // namespace vomex
