// 128-bit path of the SAD, squared-error and variance measures.
#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstddef>

#include "dsp/kernel_init.h"

namespace vomex {
namespace {

__m128i load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// psadbw leaves two 64-bit partial sums; add them.
std::uint32_t total(__m128i sums) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

int abs_diff(std::uint8_t a, std::uint8_t b) {
    return a > b ? a - b : b - a;
}

void sad_block_8x8(const std::uint8_t* a, const std::uint8_t* b, std::int32_t& out) {
    __m128i s0 = _mm_sad_epu8(load(a), load(b));
    __m128i s1 = _mm_sad_epu8(load(a + 16), load(b + 16));
    s0 = _mm_add_epi64(s0, _mm_sad_epu8(load(a + 32), load(b + 32)));
    s1 = _mm_add_epi64(s1, _mm_sad_epu8(load(a + 48), load(b + 48)));
    out = static_cast<std::int32_t>(total(_mm_add_epi64(s0, s1)));
}

// Differences widened to words, squared and paired by pmaddwd: each 32-bit
// lane gathers at most 8 * 2 * 255^2 = 1 040 400.
void sse_block_8x8(const std::uint8_t* a, const std::uint8_t* b, std::int32_t& out) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
#pragma GCC unroll 4
    for (int i = 0; i < 64; i += 16) {
        const __m128i va = load(a + i);
        const __m128i vb = load(b + i);
        const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
        const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
        sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
    out = _mm_cvtsi128_si32(sum);
}

void sad_buffer(const std::uint8_t* a, const std::uint8_t* b, int n, std::int32_t& out) {
    __m128i s0 = _mm_setzero_si128();
    __m128i s1 = _mm_setzero_si128();
    int i = 0;
    // 256 bytes per step; an odd multiple of 128 (a 720x480 chroma plane)
    // leaves 128 bytes that the 16-byte loop below covers.
    for (; i + 256 <= n; i += 256) {
#pragma GCC unroll 8
        for (int k = 0; k < 256; k += 32) {
            s0 = _mm_add_epi64(s0, _mm_sad_epu8(load(a + i + k), load(b + i + k)));
            s1 = _mm_add_epi64(s1, _mm_sad_epu8(load(a + i + k + 16), load(b + i + k + 16)));
        }
    }
    for (; i + 16 <= n; i += 16) s0 = _mm_add_epi64(s0, _mm_sad_epu8(load(a + i), load(b + i)));
    std::uint32_t sum = total(_mm_add_epi64(s0, s1));
    for (; i < n; ++i) sum += abs_diff(a[i], b[i]);
    out = static_cast<std::int32_t>(sum);
}

void sad_at(const std::uint8_t* plane, int x, int y, int pitch, const std::uint8_t* block,
            std::int32_t& out) {
    const std::uint8_t* top = plane + static_cast<std::ptrdiff_t>(y) * pitch + x;
    __m128i s0 = _mm_setzero_si128();
    __m128i s1 = _mm_setzero_si128();
    // All 16 rows, no early exit: the motion search compares full sums.
#pragma GCC unroll 8
    for (int j = 0; j < 16; j += 2) {
        const std::uint8_t* row = top + static_cast<std::ptrdiff_t>(j) * pitch;
        s0 = _mm_add_epi64(s0, _mm_sad_epu8(load(row), load(block + 16 * j)));
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(load(row + pitch), load(block + 16 * j + 16)));
    }
    out = static_cast<std::int32_t>(total(_mm_add_epi64(s0, s1)));
}

// One pass over the rows y - 1 ... y + 16: each row's full-sample vectors at
// x - 1, x and x + 1 and its two horizontal averages serve three block rows.
void half_sample_sads(const std::uint8_t* plane, int x, int y, int pitch, const std::uint8_t* block,
                      std::int32_t* out) {
    struct Row {
        __m128i centre, left, right;  // full samples, and the averages with x - 1 and x + 1
    };
    const auto row_at = [&](int j) {
        const std::uint8_t* p = plane + static_cast<std::ptrdiff_t>(y + j) * pitch + x;
        const __m128i centre = load(p);
        return Row{centre, _mm_avg_epu8(load(p - 1), centre), _mm_avg_epu8(load(p + 1), centre)};
    };
    __m128i sums[9];
    for (__m128i& sum : sums) sum = _mm_setzero_si128();
    const auto add = [&](int n, __m128i samples, __m128i source) {
        sums[n] = _mm_add_epi64(sums[n], _mm_sad_epu8(samples, source));
    };
    Row above = row_at(-1);
    Row here = row_at(0);
    for (int j = 0; j < 16; ++j) {
        const Row below = row_at(j + 1);
        const __m128i source = load(block + 16 * j);
        add(0, here.centre, source);
        add(1, _mm_avg_epu8(above.left, here.left), source);
        add(2, _mm_avg_epu8(above.centre, here.centre), source);
        add(3, _mm_avg_epu8(above.right, here.right), source);
        add(4, here.left, source);
        add(5, here.right, source);
        add(6, _mm_avg_epu8(below.left, here.left), source);
        add(7, _mm_avg_epu8(below.centre, here.centre), source);
        add(8, _mm_avg_epu8(below.right, here.right), source);
        above = here;
        here = below;
    }
    for (int n = 0; n < 9; ++n) out[n] = static_cast<std::int32_t>(total(sums[n]));
}

void block_variance(const std::uint8_t* block, std::int32_t& out) {
    const __m128i zero = _mm_setzero_si128();
    // Independent accumulators per half row keep the adds off one dependency
    // chain. Sums: two 64-bit lanes each. Squares: four 32-bit lanes each, at
    // most 16 * 2 * 255^2 = 2 080 800 per lane.
    __m128i sum0 = zero, sum1 = zero;
    __m128i sq0 = zero, sq1 = zero, sq2 = zero, sq3 = zero;
#pragma GCC unroll 8
    for (int i = 0; i < 256; i += 32) {
        const __m128i v0 = load(block + i);
        const __m128i v1 = load(block + i + 16);
        sum0 = _mm_add_epi64(sum0, _mm_sad_epu8(v0, zero));
        sum1 = _mm_add_epi64(sum1, _mm_sad_epu8(v1, zero));
        const __m128i lo0 = _mm_unpacklo_epi8(v0, zero);
        const __m128i hi0 = _mm_unpackhi_epi8(v0, zero);
        const __m128i lo1 = _mm_unpacklo_epi8(v1, zero);
        const __m128i hi1 = _mm_unpackhi_epi8(v1, zero);
        sq0 = _mm_add_epi32(sq0, _mm_madd_epi16(lo0, lo0));
        sq1 = _mm_add_epi32(sq1, _mm_madd_epi16(hi0, hi0));
        sq2 = _mm_add_epi32(sq2, _mm_madd_epi16(lo1, lo1));
        sq3 = _mm_add_epi32(sq3, _mm_madd_epi16(hi1, hi1));
    }
    __m128i sq = _mm_add_epi32(_mm_add_epi32(sq0, sq1), _mm_add_epi32(sq2, sq3));
    sq = _mm_add_epi32(sq, _mm_srli_si128(sq, 8));
    sq = _mm_add_epi32(sq, _mm_srli_si128(sq, 4));
    const std::uint64_t s = total(_mm_add_epi64(sum0, sum1));
    const std::uint64_t q = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sq));
    // S^2 reaches 4 261 478 400 for a white block: beyond 32-bit signed range.
    out = static_cast<std::int32_t>(q - (s * s) / 256);
}

}  // namespace

void init_sad_sse2(DspKernels& k) {
    k.sad_block_8x8 = sad_block_8x8;
    k.sse_block_8x8 = sse_block_8x8;
    k.sad_buffer = sad_buffer;
    k.sad_at = sad_at;
    k.half_sample_sads = half_sample_sads;
    k.block_variance = block_variance;
}

}  // namespace vomex

#endif
