// The 128-bit pieces the DCT paths for x86-64 share: the row tables laid out
// for multiply-add, the saturating word arithmetic and the forward column
// pass, which works on all eight columns of a block at once. Internal to
// dsp/; SSE2 only, so any x86-64 path may include it.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "dsp/dct_tables.h"

namespace vomex::dct_x86 {

struct alignas(16) Lanes {
    std::int16_t w[8];
};

// Forward row pass: the four pair products that make coefficients u = 0..3
// (lo) and u = 4..7 (hi) from the pairs (s0, s1) / (d0, d1) (the "01" tables)
// and (s2, s3) / (d2, d3) (the "23" tables); even u reads sums, odd u
// differences, which the data layout below supplies lane by lane.
struct ForwardRowTable {
    Lanes lo01, lo23, hi01, hi23;
};

constexpr Lanes forward_pairs(const dct::RowMatrix& m, int first_u, int first_j) {
    Lanes l{};
    for (int i = 0; i < 4; ++i) {
        l.w[2 * i] = m[first_j][first_u + i];
        l.w[2 * i + 1] = m[first_j + 1][first_u + i];
    }
    return l;
}

constexpr std::array<ForwardRowTable, 4> make_forward_tables() {
    std::array<ForwardRowTable, 4> t{};
    for (int p = 0; p < 4; ++p) {
        const auto& m = dct::kRowMatrices[p];
        t[p] = {forward_pairs(m, 0, 0), forward_pairs(m, 0, 2), forward_pairs(m, 4, 0),
                forward_pairs(m, 4, 2)};
    }
    return t;
}

constexpr std::array<Lanes, 8> make_forward_rounder_rows() {
    std::array<Lanes, 8> t{};
    for (int r = 0; r < 8; ++r) {
        for (int u = 0; u < 8; ++u) t[r].w[u] = dct::kForwardRounders[8 * r + u];
    }
    return t;
}

inline constexpr std::array<ForwardRowTable, 4> kForwardTables = make_forward_tables();
inline constexpr std::array<Lanes, 8> kForwardRounderRows = make_forward_rounder_rows();

inline __m128i load(const Lanes& l) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(l.w));
}

inline __m128i add(__m128i a, __m128i b) {
    return _mm_adds_epi16(a, b);
}
inline __m128i sub(__m128i a, __m128i b) {
    return _mm_subs_epi16(a, b);
}
inline __m128i twice(__m128i a) {
    return _mm_adds_epi16(a, a);
}
inline __m128i mulhi(__m128i a, __m128i b) {
    return _mm_mulhi_epi16(a, b);
}
inline __m128i mul_tan3(__m128i a, __m128i tan3) {
    return add(mulhi(a, tan3), a);
}
inline __m128i or1(__m128i a, __m128i one) {
    return _mm_or_si128(a, one);
}

struct Rows {
    __m128i r[8];
};

// The eight rows of a block of words.
inline Rows load_rows(const std::int16_t* in) {
    Rows x;
    for (int r = 0; r < 8; ++r) {
        x.r[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * r));
    }
    return x;
}

// The eight rows of a block of signed bytes, widened to words.
inline Rows load_rows(const std::int8_t* in) {
    Rows x;
    for (int r = 0; r < 8; r += 2) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * r));
        // Each byte into the high half of its word, then shifted down with its sign.
        x.r[r] = _mm_srai_epi16(_mm_unpacklo_epi8(b, b), 8);
        x.r[r + 1] = _mm_srai_epi16(_mm_unpackhi_epi8(b, b), 8);
    }
    return x;
}

// The eight rows as a block of words.
inline void store_rows(const Rows& y, std::int16_t* out) {
    for (int r = 0; r < 8; ++r) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r), y.r[r]);
    }
}

// The eight rows as a block of signed bytes, saturated.
inline void store_rows(const Rows& y, std::int8_t* out) {
    for (int r = 0; r < 8; r += 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r),
                         _mm_packs_epi16(y.r[r], y.r[r + 1]));
    }
}

// The forward column pass, in place: rows of samples to rows of the
// intermediate values the row pass takes.
inline void forward_columns(Rows& x) {
    const __m128i tan1 = _mm_set1_epi16(dct::kTan1);
    const __m128i tan2 = _mm_set1_epi16(dct::kTan2);
    const __m128i tan3 = _mm_set1_epi16(dct::kTan3MinusOne);
    const __m128i cos4 = _mm_set1_epi16(dct::kCos4);
    const __m128i one = _mm_set1_epi16(1);

    __m128i tm07 = sub(x.r[0], x.r[7]);
    const __m128i tp07 = add(x.r[7], x.r[0]);
    __m128i tm25 = sub(x.r[2], x.r[5]);
    const __m128i tp25 = add(x.r[5], x.r[2]);
    __m128i tm34 = sub(x.r[3], x.r[4]);
    const __m128i tp34 = add(x.r[4], x.r[3]);
    __m128i tm16 = sub(x.r[1], x.r[6]);
    const __m128i tp16 = add(x.r[6], x.r[1]);

    __m128i tm03 = sub(tp07, tp34);
    __m128i tm12 = sub(tp16, tp25);
    __m128i tp03 = add(twice(tp34), tm03);
    __m128i tp12 = add(twice(tp25), tm12);

    tm25 = _mm_slli_epi16(tm25, 4);
    tm16 = _mm_slli_epi16(tm16, 4);
    tp03 = _mm_slli_epi16(tp03, 3);
    tp12 = _mm_slli_epi16(tp12, 3);
    tm03 = _mm_slli_epi16(tm03, 3);
    tm12 = _mm_slli_epi16(tm12, 3);
    tm34 = _mm_slli_epi16(tm34, 3);
    tm07 = _mm_slli_epi16(tm07, 3);

    x.r[4] = sub(tp03, tp12);
    x.r[0] = add(twice(tp12), x.r[4]);
    x.r[6] = or1(sub(mulhi(tan2, tm03), tm12), one);
    x.r[2] = or1(add(mulhi(tan2, tm12), tm03), one);

    const __m128i d = sub(tm16, tm25);
    const __m128i s = add(twice(tm25), d);
    const __m128i s1 = or1(mulhi(s, cos4), one);
    const __m128i d1 = mulhi(d, cos4);

    const __m128i e3 = sub(tm34, d1);
    const __m128i e0 = sub(tm07, s1);
    const __m128i e2 = add(s1, tm07);
    const __m128i e1 = add(d1, tm34);

    x.r[1] = add(mulhi(e1, tan1), e2);
    x.r[3] = sub(e0, mul_tan3(e3, tan3));
    x.r[5] = add(e3, mul_tan3(e0, tan3));
    x.r[7] = sub(mulhi(e2, tan1), e1);
}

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

inline constexpr std::array<InverseRowTable, 4> kInverseTables = make_inverse_tables();

// The inverse column pass: rows of the row pass's output to rows of samples.
inline Rows inverse_columns(const Rows& x) {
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

}  // namespace vomex::dct_x86
