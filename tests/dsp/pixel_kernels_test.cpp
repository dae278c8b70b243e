// The pixel, SAD and variance kernels of every table this processor runs,
// against values worked out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "kernel_tables.h"

namespace vomex {
namespace {

// Runs each test on every kernel table this processor has.
class PixelKernelTest : public ::testing::TestWithParam<KernelSet> {
  protected:
    const DspKernels& k() const { return GetParam().kernels; }
};

// Sample (x, y) of a test plane: distinct enough that a transfer from the
// wrong row or column shows up.
std::uint8_t sample(int x, int y) {
    // The sum wraps modulo 256: sample(37, 211) is 111 + 1477 + 2 = 1590, stored as 54. One row
    // down adds 7 and one column right adds 3, or 4 where x crosses a multiple of 16.
    return static_cast<std::uint8_t>(x * 3 + y * 7 + (x >> 4));
}

// Bytes between width and pitch would keep the filler 0xEE. The callers here pass a pitch equal to
// the width, so the pattern covers the whole plane.
std::vector<std::uint8_t> pattern_plane(int width, int height, int pitch) {
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(pitch) * height, 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            plane[static_cast<std::size_t>(y) * pitch + x] = sample(x, y);
    }
    return plane;
}

TEST_P(PixelKernelTest, SadAtIdenticalAndOffByOne) {
    constexpr int kWidth = 720, kHeight = 576, kPitch = 720;
    const std::vector<std::uint8_t> plane = pattern_plane(kWidth, kHeight, kPitch);
    // (704, 560) is the last block that fits, since 704 + 16 = 720 and 560 + 16 = 576. The x
    // values 1, 37 and 703 are not multiples of 16, so the kernel has to accept a block at an
    // arbitrary column.
    const std::pair<int, int> positions[] = {{0, 0}, {1, 0}, {37, 211}, {704, 560}, {703, 559}};
    for (auto [x, y] : positions) {
        alignas(16) std::array<std::uint8_t, 256> block;
        alignas(16) std::array<std::uint8_t, 256> plus_one;
        alignas(16) std::array<std::uint8_t, 256> minus_one;
        for (int j = 0; j < 16; ++j) {
            for (int i = 0; i < 16; ++i) {
                const std::uint8_t s = sample(x + i, y + j);
                block[16 * j + i] = s;
                // Away from the ends of the range, so every sample can move by 1.
                plus_one[16 * j + i] = static_cast<std::uint8_t>(s == 255 ? 254 : s + 1);
                minus_one[16 * j + i] = static_cast<std::uint8_t>(s == 0 ? 1 : s - 1);
            }
        }
        // No SAD is negative, so -1 exposes a kernel that leaves the result unwritten or adds to
        // it instead of replacing it.
        std::int32_t sad = -1;
        k().sad_at(plane.data(), x, y, kPitch, block.data(), sad);
        EXPECT_EQ(sad, 0) << x << "," << y;
        k().sad_at(plane.data(), x, y, kPitch, plus_one.data(), sad);
        EXPECT_EQ(sad, 256) << x << "," << y;
        k().sad_at(plane.data(), x, y, kPitch, minus_one.data(), sad);
        EXPECT_EQ(sad, 256) << x << "," << y;
    }
}

// Each half-sample SAD is that of the block refinement forms with the
// transfer and averaging kernels: an axial one averages the neighbouring
// full-sample block with the centre, a diagonal one averages its vertical
// neighbour's average with the horizontal neighbour's.
TEST_P(PixelKernelTest, HalfSampleSadsAreThoseOfTheAveragedBlocks) {
    // The pitch exceeds the width by 8, so a kernel that steps rows by the width reads the wrong
    // samples. The noise fills those 8 bytes too.
    constexpr int kWidth = 64, kHeight = 48, kPitch = 72;
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(kPitch) * kHeight);
    std::uint32_t noise = 5;
    for (std::uint8_t& v : plane) {
        noise = noise * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a linear congruential sequence repeat
        // after short periods.
        v = static_cast<std::uint8_t>(noise >> 24);
    }
    alignas(16) std::array<std::uint8_t, 256> source;
    // Taking each third byte makes the source differ from the plane's own blocks, so the SADs are
    // not trivially zero. The largest index is 765, well inside the 3456 bytes of the plane.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = plane[i * 3 % plane.size()];
    // Neighbours lie one sample to either side, so their x is often not a multiple of 16 and the
    // fetch has to be the one for arbitrary positions.
    const auto block_at = [&](int x, int y) {
        alignas(16) std::array<std::uint8_t, 256> b;
        k().fetch_block_16x16_any(plane.data(), b.data(), x, y, kPitch);
        return b;
    };
    // The averaging kernel writes its result over its first operand. Taking a by value keeps the
    // caller's block intact, which matters for centre, used again for each offset.
    const auto averaged = [&](std::array<std::uint8_t, 256> a,
                              const std::array<std::uint8_t, 256>& b) {
        k().average_bytes_256(a.data(), b.data());
        return a;
    };
    // The order is part of the kernel's contract: row by row from the top left, without the
    // centre. Offset n belongs to sads[n + 1], so (-1, -1) is sads[1] and (1, 1) is sads[8], while
    // sads[0] is the full-sample SAD.
    const std::pair<int, int> offsets[] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                           {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    // These positions leave just the one-sample margin the neighbours need. At (1, 1) they start
    // at row and column 0; at (47, 31) the furthest one ends at column 63 and row 47, the last of
    // the plane.
    for (auto [x, y] : {std::pair{1, 1}, std::pair{20, 13}, std::pair{kWidth - 17, kHeight - 17}}) {
        std::array<std::int32_t, 9> sads;
        sads.fill(-1);
        k().half_sample_sads(plane.data(), x, y, kPitch, source.data(), sads.data());
        const auto centre = block_at(x, y);
        std::int32_t expected = -1;
        k().sad_buffer(source.data(), centre.data(), 256, expected);
        EXPECT_EQ(sads[0], expected);
        for (std::size_t n = 0; n < 8; ++n) {
            const auto [dx, dy] = offsets[n];
            // The diagonal case rounds up twice and pairs samples within a row first, and both
            // affect the result. With 0 and 1 in the neighbouring row and 2 and 1 in the centre
            // row, the averages are 1 and 2, then 2. Pairing by columns would give 1 and 1, then
            // 1.
            const auto formed =
                dx != 0 && dy != 0
                    ? averaged(averaged(block_at(x + dx, y + dy), block_at(x, y + dy)),
                               averaged(block_at(x + dx, y), centre))
                    : averaged(block_at(x + dx, y + dy), centre);
            k().sad_buffer(source.data(), formed.data(), 256, expected);
            EXPECT_EQ(sads[n + 1], expected) << x << "," << y << " offset " << dx << "," << dy;
        }
    }
}

TEST_P(PixelKernelTest, SadAtLargestDifference) {
    // Black plane against a white block: 256 samples of 255.
    const std::vector<std::uint8_t> plane(64 * 32, 0);
    // The total, 256 * 255 = 65280, does not fit a signed 16-bit sum. The block at (48, 16) is the
    // last one in the 64x32 plane.
    alignas(16) std::array<std::uint8_t, 256> white;
    white.fill(255);
    std::int32_t sad = -1;
    k().sad_at(plane.data(), 48, 16, 64, white.data(), sad);
    EXPECT_EQ(sad, 65280);
}

TEST_P(PixelKernelTest, SadBufferCoversEveryByte) {
    // A 720x480 chroma plane: 86 400 = 675 x 128 bytes, an odd multiple of 128.
    constexpr int kN = 86400;
    std::vector<std::uint8_t> a(kN, 100);
    std::vector<std::uint8_t> b(kN, 100);
    std::int32_t sad = -1;
    k().sad_buffer(a.data(), b.data(), kN, sad);
    EXPECT_EQ(sad, 0);
    // One difference at a time, including in the final 128 bytes.
    for (int at : {0, 15, 16, 127, 255, 86143, 86271, 86272, 86300, 86399}) {
        b[at] = 250;
        k().sad_buffer(a.data(), b.data(), kN, sad);
        EXPECT_EQ(sad, 150) << at;
        // Restoring the byte keeps a single difference in the buffer, so each pass expects 250 -
        // 100 = 150.
        b[at] = 100;
    }
    // A difference of 1 in each byte sums to 86400, more than 16 bits hold.
    std::vector<std::uint8_t> c(kN, 101);
    k().sad_buffer(a.data(), c.data(), kN, sad);
    EXPECT_EQ(sad, kN);
}

TEST_P(PixelKernelTest, SadBufferOfWholeLumaPlaneAtFullScale) {
    // 720x576 black against white: 414 720 x 255 = 105 753 600 fits in 32 bits.
    constexpr int kN = 720 * 576;
    const std::vector<std::uint8_t> black(kN, 0);
    const std::vector<std::uint8_t> white(kN, 255);
    std::int32_t sad = -1;
    k().sad_buffer(black.data(), white.data(), kN, sad);
    EXPECT_EQ(sad, 105753600);
    // Swapping the operands reverses the sign of each difference. A kernel that subtracts with
    // saturation in one direction only would return 0 for one of the two orders.
    k().sad_buffer(white.data(), black.data(), kN, sad);
    EXPECT_EQ(sad, 105753600);
}

TEST_P(PixelKernelTest, SadBlock8x8) {
    std::array<std::uint8_t, 64> a;
    std::array<std::uint8_t, 64> b;
    std::iota(a.begin(), a.end(), 0);  // 0 ... 63
    b.fill(0);
    std::int32_t sad = -1;
    k().sad_block_8x8(a.data(), b.data(), sad);
    // The first comparison has a at or above b throughout and gives 2016. The second has a below b
    // and gives 16320 - 2016 = 14304, so both signs of the difference are exercised.
    EXPECT_EQ(sad, 63 * 64 / 2);
    b.fill(255);
    k().sad_block_8x8(a.data(), b.data(), sad);
    EXPECT_EQ(sad, 64 * 255 - 63 * 64 / 2);
}

TEST_P(PixelKernelTest, SseBlock8x8) {
    std::array<std::uint8_t, 64> a;
    std::array<std::uint8_t, 64> b;
    std::iota(a.begin(), a.end(), 0);  // 0 ... 63
    b.fill(0);
    std::int32_t sse = -1;
    k().sse_block_8x8(a.data(), b.data(), sse);
    // The closed form for the squares of 0 to 63 gives 85344. The division by 6 is exact, and the
    // total already needs more than 16 bits.
    EXPECT_EQ(sse, 63 * 64 * 127 / 6);  // sum of i^2
    k().sse_block_8x8(b.data(), a.data(), sse);
    EXPECT_EQ(sse, 63 * 64 * 127 / 6);
    // The largest value: every sample 0 against 255.
    a.fill(0);
    b.fill(255);
    k().sse_block_8x8(a.data(), b.data(), sse);
    EXPECT_EQ(sse, 64 * 255 * 255);
    // One difference, in the last byte only: no lane is left out of the sum.
    b = a;
    b[63] = 3;
    k().sse_block_8x8(a.data(), b.data(), sse);
    EXPECT_EQ(sse, 9);
}

// With S the sum of the samples and Q the sum of their squares, the kernel returns Q - floor(S^2 /
// 256). That is the sum of squared deviations, 256 times the usual variance, as a whole number.
TEST_P(PixelKernelTest, BlockVariance) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 256> block;
        std::int32_t expected;
    };
    auto flat = [](std::uint8_t v) {
        std::array<std::uint8_t, 256> b;
        b.fill(v);
        return b;
    };
    std::array<std::uint8_t, 256> halves = flat(0);
    // Half the samples are 255, so S = 128 * 255 = 32640 and the result is Q - S^2 / 256 =
    // 4161600.
    std::fill(halves.begin() + 128, halves.end(), 255);
    std::array<std::uint8_t, 256> ramp;
    std::iota(ramp.begin(), ramp.end(), 0);
    std::array<std::uint8_t, 256> one = flat(0);
    // Here S^2 / 256 is below 1 and is dropped, so Q = 1 remains. Rounding that quotient up would
    // give 0 instead.
    one[77] = 1;
    const Case cases[] = {
        {"flat 0", flat(0), 0},
        {"flat 128", flat(128), 0},
        // S^2 = 65280^2 overflows 32-bit signed; Q = S^2 / 256 exactly.
        {"white", flat(255), 0},
        // Q = 128 * 255^2 = 8 323 200, S^2 / 256 = 32640^2 / 256 = 4 161 600.
        {"half 0, half 255", halves, 4161600},
        // Every value once: 256 * (256^2 - 1) / 12, the uniform distribution's variance.
        {"0 ... 255", ramp, 1398080},
        // S = Q = 1: floor(1 / 256) = 0.
        {"a single 1", one, 1},
    };
    for (const Case& c : cases) {
        std::int32_t v = -1;
        k().block_variance(c.block.data(), v);
        EXPECT_EQ(v, c.expected) << c.name;
    }
}

TEST_P(PixelKernelTest, ByteConstantsWrapSignedBytes) {
    // Signed bytes -128, -1, 0, 127 are stored as 128, 255, 0, 127.
    std::array<std::uint8_t, 64> buf{};
    const std::uint8_t in[] = {128, 255, 0, 127};
    const std::uint8_t plus_128[] = {0, 127, 128, 255};
    for (int i = 0; i < 64; ++i) buf[i] = in[i % 4];
    // The addition is modulo 256 and in place: 128 + 128 becomes 0 and 255 + 128 becomes 127.
    // Saturating at 255 would lose the values that the subtraction below has to bring back.
    k().add_byte_constant(buf.data(), 128, 64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(buf[i], plus_128[i % 4]) << i;
    k().subtract_byte_constant(buf.data(), 128, 64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(buf[i], in[i % 4]) << i;
}

TEST_P(PixelKernelTest, PackClampsAndWidenZeroExtends) {
    const std::int16_t words[16] = {-5, 300, -32768, 32767, -1,  0, 255, 256,
                                    1,  254, 128,    -256,  512, 7, 100, 200};
    const std::uint8_t clamped[16] = {0, 255, 0,   255, 0,   0, 255, 255,
                                      1, 254, 128, 0,   255, 7, 100, 200};
    std::array<std::uint8_t, 16> bytes{};
    k().pack_words_to_bytes(words, bytes.data(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], clamped[i]) << i;

    std::array<std::int16_t, 16> widened{};
    // Widening reads the bytes just packed, so a packing error shows up in this half as well.
    k().widen_bytes_to_words(bytes.data(), widened.data(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(widened[i], clamped[i]) << i;  // 255 stays 255, not -1
}

TEST_P(PixelKernelTest, WordArithmeticWrapsAndShiftsArithmetically) {
    std::array<std::int16_t, 8> a = {32767, -32768, 0, 1, -1, 100, -100, 5};
    const std::array<std::int16_t, 8> b = {1, -1, 0, -1, 1, 28, -28, -5};
    // The sum replaces a and wraps at the word limits: 32767 + 1 gives -32768 and -32768 - 1 gives
    // 32767. Saturation would leave both unchanged.
    k().add_words(a.data(), b.data(), 8);
    EXPECT_EQ(a, (std::array<std::int16_t, 8>{-32768, 32767, 0, 0, 0, 128, -128, 0}));
    // Wrapping makes the subtraction undo the addition exactly. The constant below is therefore
    // added to the original values, with 32767 + 2 wrapping to -32767.
    k().subtract_words(a.data(), b.data(), 8);
    EXPECT_EQ(a, (std::array<std::int16_t, 8>{32767, -32768, 0, 1, -1, 100, -100, 5}));

    k().add_word_constant(a.data(), 2, 8);
    EXPECT_EQ(a, (std::array<std::int16_t, 8>{-32767, -32766, 2, 3, 1, 102, -98, 7}));

    // Negative values that are not multiples of 4 tell a shift from a division: -5 gives -2 here,
    // where division truncates to -1.
    std::array<std::int16_t, 8> s = {-1, -4, -5, 7, 8, -32768, 32767, 3};
    k().shift_words_right_2(s.data(), 8);
    // Arithmetic shift rounds toward minus infinity.
    EXPECT_EQ(s, (std::array<std::int16_t, 8>{-1, -1, -2, 1, 2, -8192, 8191, 0}));

    std::array<std::int16_t, 384> coefficients;
    // A nonzero start value makes words that the fill misses visible.
    coefficients.fill(-7);
    k().fill_words(coefficients.data(), 0, 384);
    for (std::int16_t c : coefficients) ASSERT_EQ(c, 0);
}

TEST_P(PixelKernelTest, FourSampleHalfPelComposition) {
    // (a + b + c + d + 2) >> 2 through the word kernels, as the prediction
    // composes it. Expected values worked per column.
    alignas(16) std::array<std::uint8_t, 64> p[4];
    // Column 5 of the table shows the rounding: 0 + 255 + 0 + 255 + 2 = 512, and 512 / 4 = 128.
    // The row 0, 0, 0, 1 gives 3 >> 2 = 0, where averaging in pairs with rounding up would give 1.
    const int columns[][5] = {
        // a, b, c, d, expected
        {255, 255, 255, 255, 255}, {0, 0, 0, 1, 0},           {0, 0, 1, 1, 1}, {1, 1, 1, 0, 1},
        {0, 255, 0, 255, 128},     {254, 255, 255, 255, 255}, {0, 0, 0, 0, 0}, {10, 11, 12, 13, 12},
    };
    for (int i = 0; i < 64; ++i) {
        for (int c = 0; c < 4; ++c) p[c][i] = static_cast<std::uint8_t>(columns[i % 8][c]);
    }
    alignas(16) std::array<std::int16_t, 64> sum;
    alignas(16) std::array<std::int16_t, 64> other;
    k().widen_bytes_to_words(p[0].data(), sum.data(), 64);
    for (int c = 1; c < 4; ++c) {
        k().widen_bytes_to_words(p[c].data(), other.data(), 64);
        k().add_words(sum.data(), other.data(), 64);
    }
    // The rounding constant has to go in before the shift drops the low two bits. The largest sum
    // is 4 * 255 + 2 = 1022, so the words never overflow and the final pack has nothing to clamp.
    k().add_word_constant(sum.data(), 2, 64);
    k().shift_words_right_2(sum.data(), 64);
    alignas(16) std::array<std::uint8_t, 64> out;
    k().pack_words_to_bytes(sum.data(), out.data(), 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], columns[i % 8][4]) << i;
}

TEST_P(PixelKernelTest, AverageBytesRoundsUp) {
    // The third value is (a + b + 1) >> 1: 0 and 255 give 256 >> 1 = 128, and 1 and 2 give 2.
    const int pairs[][3] = {{0, 255, 128}, {1, 2, 2},       {255, 255, 255}, {0, 1, 1},
                            {0, 0, 0},     {254, 255, 255}, {100, 103, 102}, {7, 7, 7}};
    alignas(16) std::array<std::uint8_t, 256> a;
    alignas(16) std::array<std::uint8_t, 256> b;
    for (int n : {64, 256}) {
        // Both buffers are refilled for each size because the kernel overwrites a with the
        // averages.
        for (int i = 0; i < 256; ++i) {
            a[i] = static_cast<std::uint8_t>(pairs[i % 8][0]);
            b[i] = static_cast<std::uint8_t>(pairs[i % 8][1]);
        }
        if (n == 64) {
            k().average_bytes_64(a.data(), b.data());
        } else {
            k().average_bytes_256(a.data(), b.data());
        }
        for (int i = 0; i < n; ++i) ASSERT_EQ(a[i], pairs[i % 8][2]) << n << " " << i;
        // The 64-byte kernel must leave the remaining 192 bytes of a alone. For n = 256 this loop
        // has nothing to check.
        for (int i = n; i < 256; ++i) ASSERT_EQ(a[i], pairs[i % 8][0]) << "beyond " << n;
    }
}

TEST_P(PixelKernelTest, TransfersReadAndWriteTheAddressedBlock) {
    constexpr int kWidth = 360, kHeight = 288, kPitch = 360;  // chroma of 720x576
    std::vector<std::uint8_t> plane = pattern_plane(kWidth, kHeight, kPitch);
    const std::pair<int, int> positions[] = {{0, 0}, {344, 272}, {16, 32}, {5, 9}, {343, 271}};
    for (auto [x, y] : positions) {
        // Only x is tested. The pitch of 360 is 8 more than a multiple of 16, so successive rows
        // of such a block do not all share the same 16-byte alignment.
        const bool aligned = x % 16 == 0;
        alignas(16) std::array<std::uint8_t, 256> b16{};
        k().fetch_block_16x16_any(plane.data(), b16.data(), x, y, kPitch);
        for (int j = 0; j < 16; ++j) {
            for (int i = 0; i < 16; ++i) ASSERT_EQ(b16[16 * j + i], sample(x + i, y + j));
        }
        if (aligned) {
            // Clearing the block removes the result of the previous fetch, which holds the same
            // samples and would hide a fetch that writes nothing.
            b16.fill(0);
            k().fetch_block_16x16(plane.data(), b16.data(), x, y, kPitch);
            for (int j = 0; j < 16; ++j) {
                for (int i = 0; i < 16; ++i) ASSERT_EQ(b16[16 * j + i], sample(x + i, y + j));
            }
        }
        std::array<std::uint8_t, 64> b8{};
        k().fetch_block_8x8(plane.data(), b8.data(), x, y, kPitch);
        for (int j = 0; j < 8; ++j) {
            for (int i = 0; i < 8; ++i) ASSERT_EQ(b8[8 * j + i], sample(x + i, y + j));
        }
    }

    // Stores change exactly the addressed block.
    struct Store {
        int size;
        int x;
        int y;
    };
    // The 16x16 stores use x values that are multiples of 16. The 8x8 store at (352, 280) fills
    // the last corner of the plane, and the one at (3, 101) starts at an odd column.
    const Store stores[] = {{16, 0, 0}, {16, 336, 272}, {8, 352, 280}, {8, 3, 101}};
    for (const Store& s : stores) {
        // Each store gets a fresh plane, and the scan below covers all of it, so a write outside
        // the block is caught wherever it lands.
        std::vector<std::uint8_t> target = pattern_plane(kWidth, kHeight, kPitch);
        std::array<std::uint8_t, 256> block;
        for (int i = 0; i < 256; ++i) block[i] = static_cast<std::uint8_t>(255 - i);
        if (s.size == 16) {
            k().store_block_16x16(target.data(), block.data(), s.x, s.y, kPitch);
        } else {
            k().store_block_8x8(target.data(), block.data(), s.x, s.y, kPitch);
        }
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool inside = x >= s.x && x < s.x + s.size && y >= s.y && y < s.y + s.size;
                // The source block is packed with its own size as the row step. An 8x8 store
                // therefore uses only the first 64 bytes of block.
                const std::uint8_t want =
                    inside ? block[s.size * (y - s.y) + (x - s.x)] : sample(x, y);
                ASSERT_EQ(target[static_cast<std::size_t>(y) * kPitch + x], want)
                    << "size " << s.size << " at " << x << "," << y;
            }
        }
    }
}

TEST_P(PixelKernelTest, FetchWords8x8ReadsTheAddressedBlock) {
    // The pitch counts words, as the expected index below does. A kernel that took it as bytes
    // would advance half a row at a time.
    constexpr int kPitch = 40;  // words
    std::vector<std::int16_t> plane(kPitch * 24);
    // The index is unsigned, so i * 37 - 500 wraps for small i, and the cast brings i = 0 back to
    // -500. Because 37 is odd, the 960 words are all different, and a read from a wrong place
    // cannot match by chance.
    for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = static_cast<std::int16_t>(i * 37 - 500);
    alignas(16) std::array<std::int16_t, 64> block{};
    // (32, 16) is the last block of the 40x24 plane, and (3, 5) lies off the 8x8 grid.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{32, 16}, std::pair{8, 8}, std::pair{3, 5}}) {
        k().fetch_words_8x8(plane.data(), block.data(), x, y, kPitch);
        for (int j = 0; j < 8; ++j) {
            for (int i = 0; i < 8; ++i) {
                ASSERT_EQ(block[8 * j + i], plane[(y + j) * kPitch + x + i]) << x << "," << y;
            }
        }
    }
}

TEST_P(PixelKernelTest, CopyBytesCopiesExactlyN) {
    std::vector<std::uint8_t> src(1000);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 13 + 1);
    // A length of 0 must write nothing. 999 is 62 * 16 + 7, so it ends in a partial group of 16
    // and leaves one byte of the destination that has to stay 0.
    for (int n : {0, 16, 64, 256, 384, 999}) {
        std::vector<std::uint8_t> dst(1000, 0);
        k().copy_bytes(src.data(), dst.data(), n);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(dst[i], i < n ? src[i] : 0) << n << " " << i;
    }
}

// This list includes the portable table, so the values worked by hand check the reference too.
INSTANTIATE_TEST_SUITE_P(Sets, PixelKernelTest, ::testing::ValuesIn(test::kernel_tables()),
                         test::table_name);

}  // namespace
}  // namespace vomex
