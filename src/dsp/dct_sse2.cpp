// 128-bit path of the DCT pair. One register holds one row of eight words, so
// the column passes run on all eight columns at once; the row passes use
// multiply-add against tables laid out for that. Bit-identical to the
// portable path.
#include "dsp/kernel_init.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "dsp/dct_tables.h"
#include "dsp/dct_x86.h"

namespace vomex {
namespace {

using namespace dct_x86;

inline __m128i forward_row(__m128i x, int r) {
    const ForwardRowTable& t = kForwardTables[dct::kRowMatrixP[r] - 1];
    // [x0 x1 x2 x3 x7 x6 x5 x4] against its halves swapped: lanes 0..3 give
    // s_j = x_j + x_(7-j) and d_j = x_j - x_(7-j).
    const __m128i mirrored = _mm_shufflehi_epi16(x, _MM_SHUFFLE(0, 1, 2, 3));
    const __m128i swapped = _mm_shuffle_epi32(mirrored, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128i sd = _mm_unpacklo_epi64(add(mirrored, swapped), sub(mirrored, swapped));
    // Pairs (s0 s1)(d0 d1)(s0 s1)(d0 d1) and (s2 s3)(d2 d3)(s2 s3)(d2 d3).
    const __m128i p01 = _mm_shuffle_epi32(sd, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i p23 = _mm_shuffle_epi32(sd, _MM_SHUFFLE(3, 1, 3, 1));
    __m128i lo =
        _mm_add_epi32(_mm_madd_epi16(p01, load(t.lo01)), _mm_madd_epi16(p23, load(t.lo23)));
    __m128i hi =
        _mm_add_epi32(_mm_madd_epi16(p01, load(t.hi01)), _mm_madd_epi16(p23, load(t.hi23)));
    lo = _mm_srai_epi32(lo, 16);
    hi = _mm_srai_epi32(hi, 16);
    const __m128i f = add(_mm_packs_epi32(lo, hi), load(kForwardRounderRows[r]));
    return _mm_srai_epi16(f, 4);
}

void forward(Rows& x, std::int16_t* out) {
    forward_columns(x);
    for (int r = 0; r < 8; ++r) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r), forward_row(x.r[r], r));
    }
}

inline __m128i inverse_row(__m128i f, int r) {
    const InverseRowTable& t = kInverseTables[dct::kRowMatrixP[r] - 1];
    // Word order f0 f2 f1 f3 f4 f6 f5 f7: one pair per 32-bit lane.
    __m128i g = _mm_shufflelo_epi16(f, _MM_SHUFFLE(3, 1, 2, 0));
    g = _mm_shufflehi_epi16(g, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i f02 = _mm_shuffle_epi32(g, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128i f13 = _mm_shuffle_epi32(g, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128i f46 = _mm_shuffle_epi32(g, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128i f57 = _mm_shuffle_epi32(g, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i rounder = _mm_set1_epi32(dct::kInverseRowRounders[r]);
    const __m128i even = _mm_add_epi32(
        _mm_add_epi32(_mm_madd_epi16(f02, load(t.even02)), _mm_madd_epi16(f46, load(t.even46))),
        rounder);
    const __m128i odd =
        _mm_add_epi32(_mm_madd_epi16(f13, load(t.odd13)), _mm_madd_epi16(f57, load(t.odd57)));
    const __m128i y0123 = _mm_srai_epi32(_mm_add_epi32(even, odd), 11);
    const __m128i y7654 = _mm_srai_epi32(_mm_sub_epi32(even, odd), 11);
    return _mm_packs_epi32(y0123, _mm_shuffle_epi32(y7654, _MM_SHUFFLE(0, 1, 2, 3)));
}

Rows inverse(const std::int16_t* in) {
    Rows x;
    for (int r = 0; r < 8; ++r) {
        x.r[r] = inverse_row(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * r)), r);
    }
    return inverse_columns(x);
}

void fdct_s16_sse2(const std::int16_t* in, std::int16_t* out) {
    Rows x = load_rows(in);
    forward(x, out);
}

void fdct_s8_sse2(const std::int8_t* in, std::int16_t* out) {
    Rows x = load_rows(in);
    forward(x, out);
}

void idct_s16_sse2(const std::int16_t* in, std::int16_t* out) {
    store_rows(inverse(in), out);
}

void idct_s8_sse2(const std::int16_t* in, std::int8_t* out) {
    store_rows(inverse(in), out);
}

}  // namespace

void init_dct_sse2(DspKernels& k) {
    k.fdct_s16 = fdct_s16_sse2;
    k.fdct_s8 = fdct_s8_sse2;
    k.idct_s16 = idct_s16_sse2;
    k.idct_s8 = idct_s8_sse2;
}

}  // namespace vomex

#endif
