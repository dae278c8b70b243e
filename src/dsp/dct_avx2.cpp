// 256-bit path of the DCT pair. The column passes are the 128-bit ones (one
// register per row already covers all eight columns); the row passes take two
// rows per register, pairing the rows that share a row matrix (0 and 4, 1 and
// 7, 2 and 6, 3 and 5), which halves their multiply-adds: 20 % less time per
// forward block in bench/dsp. The forward transform is the encoder's busiest
// kernel (15 % of an encode's instructions); under -hq each candidate also
// reconstructs its blocks, which puts the inverse at 5 %. Bit-identical to the
// portable path.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "dsp/dct_x86.h"
#include "dsp/kernel_init.h"

#define VOMEX_AVX2 __attribute__((target("avx2")))
// The row pass stays in registers only when it is inlined into the kernels.
#define VOMEX_AVX2_INLINE inline __attribute__((target("avx2"), always_inline))

namespace vomex {
namespace {

using namespace dct_x86;

VOMEX_AVX2_INLINE __m256i both_lanes(const Lanes& l) {
    return _mm256_broadcastsi128_si256(load(l));
}

VOMEX_AVX2_INLINE __m256i pair(__m128i first, __m128i second) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}

// Rows a and b (of the same row matrix) of the forward row pass, as
// forward_row of the 128-bit path computes each, stored into `out`.
VOMEX_AVX2_INLINE void forward_row_pair(const Rows& x, int a, int b, std::int16_t* out) {
    const ForwardRowTable& t = kForwardTables[dct::kRowMatrixP[a] - 1];
    const __m256i v = pair(x.r[a], x.r[b]);
    const __m256i mirrored = _mm256_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    const __m256i swapped = _mm256_shuffle_epi32(mirrored, _MM_SHUFFLE(1, 0, 3, 2));
    const __m256i sd = _mm256_unpacklo_epi64(_mm256_adds_epi16(mirrored, swapped),
                                             _mm256_subs_epi16(mirrored, swapped));
    const __m256i p01 = _mm256_shuffle_epi32(sd, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256i p23 = _mm256_shuffle_epi32(sd, _MM_SHUFFLE(3, 1, 3, 1));
    __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(p01, both_lanes(t.lo01)),
                                  _mm256_madd_epi16(p23, both_lanes(t.lo23)));
    __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(p01, both_lanes(t.hi01)),
                                  _mm256_madd_epi16(p23, both_lanes(t.hi23)));
    lo = _mm256_srai_epi32(lo, 16);
    hi = _mm256_srai_epi32(hi, 16);
    const __m256i rounders = pair(load(kForwardRounderRows[a]), load(kForwardRounderRows[b]));
    const __m256i f = _mm256_srai_epi16(_mm256_adds_epi16(_mm256_packs_epi32(lo, hi), rounders), 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * a), _mm256_castsi256_si128(f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * b), _mm256_extracti128_si256(f, 1));
}

VOMEX_AVX2_INLINE void forward(Rows& x, std::int16_t* out) {
    forward_columns(x);
    forward_row_pair(x, 0, 4, out);
    forward_row_pair(x, 1, 7, out);
    forward_row_pair(x, 2, 6, out);
    forward_row_pair(x, 3, 5, out);
}

VOMEX_AVX2 void fdct_s16_avx2(const std::int16_t* in, std::int16_t* out) {
    Rows x = load_rows(in);
    forward(x, out);
}

VOMEX_AVX2 void fdct_s8_avx2(const std::int8_t* in, std::int16_t* out) {
    Rows x = load_rows(in);
    forward(x, out);
}

// Rows a and b (of the same row matrix) of the inverse row pass, as the
// 128-bit path's inverse_row computes each, into x.
VOMEX_AVX2_INLINE void inverse_row_pair(const std::int16_t* in, int a, int b, Rows& x) {
    const InverseRowTable& t = kInverseTables[dct::kRowMatrixP[a] - 1];
    const __m256i f = pair(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * a)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * b)));
    // Word order f0 f2 f1 f3 f4 f6 f5 f7: one pair per 32-bit lane.
    __m256i g = _mm256_shufflelo_epi16(f, _MM_SHUFFLE(3, 1, 2, 0));
    g = _mm256_shufflehi_epi16(g, _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i f02 = _mm256_shuffle_epi32(g, _MM_SHUFFLE(0, 0, 0, 0));
    const __m256i f13 = _mm256_shuffle_epi32(g, _MM_SHUFFLE(1, 1, 1, 1));
    const __m256i f46 = _mm256_shuffle_epi32(g, _MM_SHUFFLE(2, 2, 2, 2));
    const __m256i f57 = _mm256_shuffle_epi32(g, _MM_SHUFFLE(3, 3, 3, 3));
    const __m256i rounders = pair(_mm_set1_epi32(dct::kInverseRowRounders[a]),
                                  _mm_set1_epi32(dct::kInverseRowRounders[b]));
    const __m256i even =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(f02, both_lanes(t.even02)),
                                          _mm256_madd_epi16(f46, both_lanes(t.even46))),
                         rounders);
    const __m256i odd = _mm256_add_epi32(_mm256_madd_epi16(f13, both_lanes(t.odd13)),
                                         _mm256_madd_epi16(f57, both_lanes(t.odd57)));
    const __m256i y0123 = _mm256_srai_epi32(_mm256_add_epi32(even, odd), 11);
    const __m256i y7654 = _mm256_srai_epi32(_mm256_sub_epi32(even, odd), 11);
    const __m256i y =
        _mm256_packs_epi32(y0123, _mm256_shuffle_epi32(y7654, _MM_SHUFFLE(0, 1, 2, 3)));
    x.r[a] = _mm256_castsi256_si128(y);
    x.r[b] = _mm256_extracti128_si256(y, 1);
}

VOMEX_AVX2_INLINE Rows inverse(const std::int16_t* in) {
    Rows x;
    inverse_row_pair(in, 0, 4, x);
    inverse_row_pair(in, 1, 7, x);
    inverse_row_pair(in, 2, 6, x);
    inverse_row_pair(in, 3, 5, x);
    return inverse_columns(x);
}

VOMEX_AVX2 void idct_s16_avx2(const std::int16_t* in, std::int16_t* out) {
    store_rows(inverse(in), out);
}

VOMEX_AVX2 void idct_s8_avx2(const std::int16_t* in, std::int8_t* out) {
    store_rows(inverse(in), out);
}

}  // namespace

void init_dct_avx2(DspKernels& k) {
    k.fdct_s16 = fdct_s16_avx2;
    k.fdct_s8 = fdct_s8_avx2;
    k.idct_s16 = idct_s16_avx2;
    k.idct_s8 = idct_s8_avx2;
}

}  // namespace vomex

#undef VOMEX_AVX2
#undef VOMEX_AVX2_INLINE

#endif
