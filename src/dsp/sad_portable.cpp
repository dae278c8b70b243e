// Portable reference of the SAD, squared-error and variance measures; it also serves the
// 64-bit path.
#include <cstddef>

#include "dsp/kernel_init.h"

namespace vomex {
namespace {

int abs_diff(std::uint8_t a, std::uint8_t b) {
    return a > b ? a - b : b - a;
}

void sad_buffer(const std::uint8_t* a, const std::uint8_t* b, int n, std::int32_t& out) {
    std::uint32_t sum = 0;
    // An n of zero or less gives 0. The total fits the signed result for any content up to n =
    // 8421504, where all differences of 255 give 2147483520.
    for (int i = 0; i < n; ++i) sum += abs_diff(a[i], b[i]);
    out = static_cast<std::int32_t>(sum);
}

void sad_block_8x8(const std::uint8_t* a, const std::uint8_t* b, std::int32_t& out) {
    sad_buffer(a, b, 64, out);
}

void sse_block_8x8(const std::uint8_t* a, const std::uint8_t* b, std::int32_t& out) {
    std::int32_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        const int d = a[i] - b[i];
        sum += d * d;
    }
    out = sum;
}

void sad_at(const std::uint8_t* plane, int x, int y, int pitch, const std::uint8_t* block,
            std::int32_t& out) {
    std::uint32_t sum = 0;
    for (int j = 0; j < 16; ++j) {
        // The row offset is computed in ptrdiff_t so that a large plane does not overflow int. The
        // block itself is packed, 16 bytes per row whatever the pitch.
        const std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(y + j) * pitch + x;
        for (int i = 0; i < 16; ++i) sum += abs_diff(row[i], block[16 * j + i]);
    }
    out = static_cast<std::int32_t>(sum);
}

// Halves round up, as in the byte average of the SSE2 path: 1 and 2 give 2.
int average(int a, int b) {
    return (a + b + 1) >> 1;
}

// out[0] is the full-sample position; out[1] to out[8] are its half-sample neighbours, row by row
// from the upper left. Samples from x - 1 to x + 16 and y - 1 to y + 16 are read, so the plane
// needs a margin of one sample around the block.
void half_sample_sads(const std::uint8_t* plane, int x, int y, int pitch, const std::uint8_t* block,
                      std::int32_t* out) {
    constexpr int kDx[9] = {0, -1, 0, 1, -1, 1, -1, 0, 1};
    constexpr int kDy[9] = {0, -1, -1, -1, 0, 0, 1, 1, 1};
    const auto at = [&](int i, int j) {
        return plane[static_cast<std::ptrdiff_t>(y + j) * pitch + x + i];
    };
    for (int n = 0; n < 9; ++n) {
        const int dx = kDx[n];
        const int dy = kDy[n];
        std::uint32_t sum = 0;
        for (int j = 0; j < 16; ++j) {
            for (int i = 0; i < 16; ++i) {
                int sample = at(i, j);
                if (dx != 0 && dy != 0) {
                    // Two rounded stages, horizontal pairs first, to match the SSE2 path exactly.
                    // Samples 0, 0, 0 and 1 can give 1 here, where one rounded mean of four would
                    // give 0.
                    sample = average(average(at(i + dx, j + dy), at(i, j + dy)),
                                     average(at(i + dx, j), sample));
                } else if (dx != 0 || dy != 0) {
                    sample = average(at(i + dx, j + dy), sample);
                }
                sum += static_cast<std::uint32_t>(
                    abs_diff(static_cast<std::uint8_t>(sample), block[16 * j + i]));
            }
        }
        out[n] = static_cast<std::int32_t>(sum);
    }
}

void block_variance(const std::uint8_t* block, std::int32_t& out) {
    // S^2 reaches 65280^2 = 4 261 478 400 for a white block: keep it in 64 bits.
    std::uint64_t sum = 0;
    std::uint64_t sum_sq = 0;
    for (int i = 0; i < 256; ++i) {
        sum += block[i];
        sum_sq += static_cast<std::uint64_t>(block[i]) * block[i];
    }
    // This is 256 times the variance, not the variance itself. A flat block gives 0; one with half
    // its samples 0 and half 255 gives 8323200 - 4161600 = 4161600. The subtraction cannot go
    // below zero, because S^2 / 256 never exceeds the sum of squares.
    out = static_cast<std::int32_t>(sum_sq - (sum * sum) / 256);
}

}  // namespace

void init_sad_portable(DspKernels& k) {
    k.sad_block_8x8 = sad_block_8x8;
    k.sse_block_8x8 = sse_block_8x8;
    k.sad_buffer = sad_buffer;
    k.sad_at = sad_at;
    k.half_sample_sads = half_sample_sads;
    k.block_variance = block_variance;
}

}  // namespace vomex
