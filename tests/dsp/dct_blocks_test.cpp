// Exact results of the DCT kernels on blocks whose transforms are known in
// closed form, and the relations between the byte and word variants.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

#include "dsp/kernels.h"

namespace vomex {
namespace {

// The portable transforms define the integers; the path checker holds the
// others to them.
const DspKernels kDct = portable_dsp_kernels();

using Block16 = std::array<std::int16_t, 64>;
using Block8 = std::array<std::int8_t, 64>;

Block16 dc_only(int dc) {
    Block16 b{};
    b[0] = static_cast<std::int16_t>(dc);
    return b;
}

// A flat block of a has the single coefficient F[0][0] = 8a on the MPEG-2
// scale; the rounders of the fixed-point design keep every other coefficient
// at exactly 0.
TEST(DctBlocks, FlatBlockGivesEightTimesItsValueAtDc) {
    for (int a = -255; a <= 255; ++a) {
        Block16 in;
        in.fill(static_cast<std::int16_t>(a));
        Block16 out;
        kDct.fdct_s16(in.data(), out.data());
        ASSERT_EQ(out, dc_only(8 * a)) << "a = " << a;
    }
    for (int a = -128; a <= 127; ++a) {
        Block8 in;
        in.fill(static_cast<std::int8_t>(a));
        Block16 out;
        kDct.fdct_s8(in.data(), out.data());
        ASSERT_EQ(out, dc_only(8 * a)) << "a = " << a;
    }
}

TEST(DctBlocks, DcAloneGivesAFlatBlock) {
    for (int a = -255; a <= 255; ++a) {
        const Block16 in = dc_only(8 * a);
        Block16 expected;
        expected.fill(static_cast<std::int16_t>(a));
        Block16 out;
        kDct.idct_s16(in.data(), out.data());
        ASSERT_EQ(out, expected) << "a = " << a;

        Block8 expected8;
        expected8.fill(static_cast<std::int8_t>(std::clamp(a, -128, 127)));
        Block8 out8;
        kDct.idct_s8(in.data(), out8.data());
        ASSERT_EQ(out8, expected8) << "a = " << a;
    }
}

TEST(DctBlocks, ZerosStayZeros) {
    const Block16 zeros{};
    const Block8 zero_bytes{};
    Block16 out;
    out.fill(99);
    kDct.fdct_s16(zeros.data(), out.data());
    EXPECT_EQ(out, zeros);
    out.fill(99);
    kDct.fdct_s8(zero_bytes.data(), out.data());
    EXPECT_EQ(out, zeros);
    out.fill(99);
    kDct.idct_s16(zeros.data(), out.data());
    EXPECT_EQ(out, zeros);
    Block8 out8;
    out8.fill(99);
    kDct.idct_s8(zeros.data(), out8.data());
    EXPECT_EQ(out8, zero_bytes);
}

// A DC far outside the byte range saturates every sample: -2000 / 8 = -250.
TEST(DctBlocks, InverseToBytesSaturatesFlatOverflow) {
    constexpr struct {
        int dc;
        std::int8_t sample;
    } kCases[] = {{-2000, -128}, {2000, 127}, {-1032, -128}, {1024, 127}};
    for (const auto& c : kCases) {
        const Block16 in = dc_only(c.dc);
        Block8 out;
        kDct.idct_s8(in.data(), out.data());
        Block8 expected;
        expected.fill(c.sample);
        EXPECT_EQ(out, expected) << "dc = " << c.dc;
    }
}

// The byte variants are the word variants with sign extension on the way in
// and saturation to [-128, 127] on the way out.
TEST(DctBlocks, ByteVariantsMatchTheWordVariants) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(-128, 127);
    std::uniform_int_distribution<int> coefficient(-2048, 2047);
    for (int n = 0; n < 2000; ++n) {
        Block8 bytes;
        Block16 words;
        for (int i = 0; i < 64; ++i) {
            bytes[i] = static_cast<std::int8_t>(byte(rng));
            words[i] = bytes[i];
        }
        Block16 from_bytes, from_words;
        kDct.fdct_s8(bytes.data(), from_bytes.data());
        kDct.fdct_s16(words.data(), from_words.data());
        ASSERT_EQ(from_bytes, from_words) << "block " << n;

        // Coefficients of bright or dark blocks, so that many samples saturate.
        Block16 coefficients{};
        coefficients[0] = static_cast<std::int16_t>(coefficient(rng));
        for (int k = 0; k < 4; ++k) {
            coefficients[1 + (n + 7 * k) % 63] = static_cast<std::int16_t>(coefficient(rng) / 4);
        }
        Block16 samples;
        Block8 sample_bytes;
        kDct.idct_s16(coefficients.data(), samples.data());
        kDct.idct_s8(coefficients.data(), sample_bytes.data());
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(sample_bytes[i], std::clamp<int>(samples[i], -128, 127))
                << "block " << n << " sample " << i;
        }
    }
}

}  // namespace
}  // namespace vomex
