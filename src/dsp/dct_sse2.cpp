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

// Inverse row pass, split by the symmetry M[7-k][j] = (-1)^j M[k][j]: even
// frequencies give E[k], odd ones O[k], and y[k] = E + O, y[7-k] = E - O for
// k = 0..3. Each table holds the pairs (M[k][j], M[k][j+2]).
struct InverseRowTable {
    Lanes even02, even46, odd13, odd57;
};

constexpr Lanes inverse_pairs(const dct::RowMatrix& m, int j0, int j1) {
    Lanes l{};
    for (int k = 0; k < 4; ++k) {
        l.w[2 * k] = m[k][j0];
        l.w[2 * k + 1] = m[k][j1];
    }
    return l;
}

constexpr std::array<InverseRowTable, 4> make_inverse_tables() {
    std::array<InverseRowTable, 4> t{};
    for (int p = 0; p < 4; ++p) {
        const auto& m = dct::kRowMatrices[p];
        t[p] = {inverse_pairs(m, 0, 2), inverse_pairs(m, 4, 6), inverse_pairs(m, 1, 3),
                inverse_pairs(m, 5, 7)};
    }
    return t;
}

constexpr std::array<InverseRowTable, 4> kInverseTables = make_inverse_tables();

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

    const __m128i tan1 = _mm_set1_epi16(dct::kTan1);
    const __m128i tan2 = _mm_set1_epi16(dct::kTan2);
    const __m128i tan3 = _mm_set1_epi16(dct::kTan3MinusOne);
    const __m128i cos4 = _mm_set1_epi16(dct::kCos4);

    const __m128i tp17 = add(mulhi(x.r[7], tan1), x.r[1]);
    const __m128i tm17 = sub(mulhi(x.r[1], tan1), x.r[7]);
    const __m128i tm35 = sub(mul_tan3(x.r[3], tan3), x.r[5]);
    const __m128i tp35 = add(mul_tan3(x.r[5], tan3), x.r[3]);

    const __m128i b0 = add(tp35, tp17);
    const __m128i b3 = sub(tm17, tm35);
    const __m128i u = sub(tp17, tp35);
    const __m128i v = add(tm35, tm17);
    const __m128i b1 = twice(mulhi(add(v, u), cos4));
    const __m128i b2 = twice(mulhi(sub(u, v), cos4));

    const __m128i tp26 = add(mulhi(x.r[6], tan2), x.r[2]);
    const __m128i tm26 = sub(mulhi(x.r[2], tan2), x.r[6]);
    const __m128i tm04 = sub(x.r[0], x.r[4]);
    const __m128i tp04 = add(twice(x.r[4]), tm04);

    const __m128i a2 = sub(tm04, tm26);
    const __m128i a3 = sub(tp04, tp26);
    const __m128i a1 = add(twice(tm26), a2);
    const __m128i a0 = add(twice(tp26), a3);

    const __m128i a1_b1 = sub(a1, b1);
    const __m128i a2_b2 = sub(a2, b2);
    Rows y;
    y.r[0] = _mm_srai_epi16(add(b0, a0), 6);
    y.r[7] = _mm_srai_epi16(sub(a0, b0), 6);
    y.r[3] = _mm_srai_epi16(add(b3, a3), 6);
    y.r[4] = _mm_srai_epi16(sub(a3, b3), 6);
    y.r[6] = _mm_srai_epi16(a1_b1, 6);
    y.r[1] = _mm_srai_epi16(add(twice(b1), a1_b1), 6);
    y.r[5] = _mm_srai_epi16(a2_b2, 6);
    y.r[2] = _mm_srai_epi16(add(twice(b2), a2_b2), 6);
    return y;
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
    const Rows y = inverse(in);
    for (int r = 0; r < 8; ++r) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r), y.r[r]);
    }
}

void idct_s8_sse2(const std::int16_t* in, std::int8_t* out) {
    const Rows y = inverse(in);
    for (int r = 0; r < 8; r += 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r),
                         _mm_packs_epi16(y.r[r], y.r[r + 1]));
    }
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
