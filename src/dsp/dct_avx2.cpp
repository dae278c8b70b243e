// 256-bit path of the forward DCT. The column pass is the 128-bit one (one
// register per row already covers all eight columns); the row pass takes two
// rows per register, pairing the rows that share a row matrix (0 and 4, 1 and
// 7, 2 and 6, 3 and 5), which halves its multiply-adds: 20 % less time per
// block in bench/dsp. The forward transform is the encoder's busiest kernel
// (15 % of an encode's instructions); the inverse, at 5 %, has no path of its
// own here. Bit-identical to the portable path.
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

}  // namespace

void init_dct_avx2(DspKernels& k) {
    k.fdct_s16 = fdct_s16_avx2;
    k.fdct_s8 = fdct_s8_avx2;
}

}  // namespace vomex

#undef VOMEX_AVX2
#undef VOMEX_AVX2_INLINE

#endif
