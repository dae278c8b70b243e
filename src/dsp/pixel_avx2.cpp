// 256-bit path of the kernels where it pays (measured with bench/dsp): the
// SADs and half-sample averages of the motion search and its refinement, the squared error of
// the mode decisions and the widening of blocks and prediction planes. Two 16-byte rows (or 32
// contiguous bytes) go into one register. The word additions and subtractions gain nothing over the
// 128-bit path on the sizes the encoder uses, so they have none.
//
// Each function carries its own target attribute, so nothing else in the
// program is built for AVX2. Lengths that are not a multiple of the vector
// width finish element by element.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>

#include "dsp/kernel_init.h"

#define VOMEX_AVX2 __attribute__((target("avx2")))

namespace vomex {
namespace {

VOMEX_AVX2 __m256i load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
VOMEX_AVX2 void store(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// Two 16-byte rows of a plane in one register, the first in the low half.
VOMEX_AVX2 __m256i load_rows(const std::uint8_t* first, const std::uint8_t* second) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// vpsadbw leaves four 64-bit partial sums; add them.
VOMEX_AVX2 std::uint32_t total(__m256i sums) {
    const __m128i s =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(s)) +
           static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
}

int abs_diff(std::uint8_t a, std::uint8_t b) {
    return a > b ? a - b : b - a;
}

VOMEX_AVX2 void widen_bytes_to_words(const std::uint8_t* src, std::int16_t* dst, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        store(dst + i, _mm256_cvtepu8_epi16(bytes));
    }
    for (; i < n; ++i) dst[i] = src[i];
}

VOMEX_AVX2 void average_bytes_256(std::uint8_t* a, const std::uint8_t* b) {
#pragma GCC unroll 8
    for (int i = 0; i < 256; i += 32) store(a + i, _mm256_avg_epu8(load(a + i), load(b + i)));
}

VOMEX_AVX2 void sad_buffer(const std::uint8_t* a, const std::uint8_t* b, int n, std::int32_t& out) {
    __m256i s0 = _mm256_setzero_si256();
    __m256i s1 = _mm256_setzero_si256();
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        s0 = _mm256_add_epi64(s0, _mm256_sad_epu8(load(a + i), load(b + i)));
        s1 = _mm256_add_epi64(s1, _mm256_sad_epu8(load(a + i + 32), load(b + i + 32)));
    }
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_add_epi64(s0, _mm256_sad_epu8(load(a + i), load(b + i)));
    }
    std::uint32_t sum = total(_mm256_add_epi64(s0, s1));
    for (; i < n; ++i) sum += abs_diff(a[i], b[i]);
    out = static_cast<std::int32_t>(sum);
}

VOMEX_AVX2 void sad_at(const std::uint8_t* plane, int x, int y, int pitch,
                       const std::uint8_t* block, std::int32_t& out) {
    const std::uint8_t* top = plane + static_cast<std::ptrdiff_t>(y) * pitch + x;
    const std::ptrdiff_t step = pitch;
    __m256i s0 = _mm256_setzero_si256();
    __m256i s1 = _mm256_setzero_si256();
    // All 16 rows, no early exit: the motion search compares full sums.
#pragma GCC unroll 4
    for (int j = 0; j < 16; j += 4) {
        const std::uint8_t* row = top + j * step;
        s0 =
            _mm256_add_epi64(s0, _mm256_sad_epu8(load_rows(row, row + step), load(block + 16 * j)));
        s1 = _mm256_add_epi64(s1, _mm256_sad_epu8(load_rows(row + 2 * step, row + 3 * step),
                                                  load(block + 16 * j + 32)));
    }
    out = static_cast<std::int32_t>(total(_mm256_add_epi64(s0, s1)));
}

// Two rows of a plane at `p` (one in each half): full samples, and their
// averages with the samples left and right of them.
struct HalfSampleRows {
    __m256i centre, left, right;
};

VOMEX_AVX2 HalfSampleRows half_sample_rows(const std::uint8_t* p, std::ptrdiff_t step) {
    const __m256i centre = load_rows(p, p + step);
    return {centre, _mm256_avg_epu8(load_rows(p - 1, p - 1 + step), centre),
            _mm256_avg_epu8(load_rows(p + 1, p + 1 + step), centre)};
}

VOMEX_AVX2 void add_sad(__m256i& sum, __m256i samples, __m256i source) {
    sum = _mm256_add_epi64(sum, _mm256_sad_epu8(samples, source));
}

// Two block rows per step, one in each half; the pair of rows below one step
// is the pair above the next. 51 ns a block against the 128-bit path's 65 in
// bench/dsp.
VOMEX_AVX2 void half_sample_sads(const std::uint8_t* plane, int x, int y, int pitch,
                                 const std::uint8_t* block, std::int32_t* out) {
    const std::uint8_t* origin = plane + static_cast<std::ptrdiff_t>(y) * pitch + x;
    const std::ptrdiff_t step = pitch;
    __m256i sums[9];
    for (__m256i& sum : sums) sum = _mm256_setzero_si256();
    HalfSampleRows above = half_sample_rows(origin - step, step);
    for (int j = 0; j < 16; j += 2) {
        const HalfSampleRows here = half_sample_rows(origin + j * step, step);
        const HalfSampleRows below = half_sample_rows(origin + (j + 1) * step, step);
        const __m256i source = load(block + 16 * j);
        add_sad(sums[0], here.centre, source);
        add_sad(sums[1], _mm256_avg_epu8(above.left, here.left), source);
        add_sad(sums[2], _mm256_avg_epu8(above.centre, here.centre), source);
        add_sad(sums[3], _mm256_avg_epu8(above.right, here.right), source);
        add_sad(sums[4], here.left, source);
        add_sad(sums[5], here.right, source);
        add_sad(sums[6], _mm256_avg_epu8(below.left, here.left), source);
        add_sad(sums[7], _mm256_avg_epu8(below.centre, here.centre), source);
        add_sad(sums[8], _mm256_avg_epu8(below.right, here.right), source);
        above = below;
    }
    for (int n = 0; n < 9; ++n) out[n] = static_cast<std::int32_t>(total(sums[n]));
}

// Bytes widened to words (in-lane unpacking: the order does not matter for a
// sum), squared and paired by vpmaddwd into eight 32-bit lanes.
VOMEX_AVX2 void sse_block_8x8(const std::uint8_t* a, const std::uint8_t* b, std::int32_t& out) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i sum = zero;
    for (int i = 0; i < 64; i += 32) {
        const __m256i va = load(a + i);
        const __m256i vb = load(b + i);
        const __m256i lo =
            _mm256_sub_epi16(_mm256_unpacklo_epi8(va, zero), _mm256_unpacklo_epi8(vb, zero));
        const __m256i hi =
            _mm256_sub_epi16(_mm256_unpackhi_epi8(va, zero), _mm256_unpackhi_epi8(vb, zero));
        sum = _mm256_add_epi32(
            sum, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 4));
    out = _mm_cvtsi128_si32(s);
}

}  // namespace

void init_pixel_avx2(DspKernels& k) {
    k.widen_bytes_to_words = widen_bytes_to_words;
    k.average_bytes_256 = average_bytes_256;
    k.sad_buffer = sad_buffer;
    k.sad_at = sad_at;
    k.half_sample_sads = half_sample_sads;
    k.sse_block_8x8 = sse_block_8x8;
}

}  // namespace vomex

#undef VOMEX_AVX2

#endif
