// Reference path of the DCT pair: plain C++ that performs, element by element,
// the 16-bit lane arithmetic of the SIMD paths (saturating words, high halves
// of products, wrapping 32-bit row sums). It defines the expected integers.
#include <array>
#include <cstdint>

#include "dsp/dct_tables.h"
#include "dsp/kernel_init.h"

namespace vomex {
namespace {

using Word = std::int16_t;
using Block = std::array<Word, 64>;

constexpr Word sat16(std::int32_t v) {
    return static_cast<Word>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}
constexpr Word add(Word a, Word b) {
    return sat16(std::int32_t{a} + b);
}
constexpr Word sub(Word a, Word b) {
    return sat16(std::int32_t{a} - b);
}
constexpr Word twice(Word a) {
    return add(a, a);
}
// Upper half of the signed 32-bit product.
constexpr Word mulhi(Word a, Word b) {
    return static_cast<Word>((std::int32_t{a} * b) >> 16);
}
// a * 43790 / 65536 through the signed constant and the operand added back.
constexpr Word mul_tan3(Word a) {
    return add(mulhi(a, dct::kTan3MinusOne), a);
}
// Word shift left that drops the bits leaving the word.
constexpr Word shl(Word a, int n) {
    return static_cast<Word>(static_cast<std::uint16_t>(static_cast<std::uint16_t>(a) << n));
}
constexpr Word or1(Word a) {
    return static_cast<Word>(a | 1);
}

// Lane sums wrap at 32 bits, as the multiply-add instructions do.
constexpr std::uint32_t product(Word a, Word b) {
    return static_cast<std::uint32_t>(std::int32_t{a} * b);
}

void forward(const Block& x, std::int16_t* out) {
    Block t;
    for (int c = 0; c < 8; ++c) {
        const auto at = [&](int r) { return x[8 * r + c]; };
        Word tm07 = sub(at(0), at(7));
        const Word tp07 = add(at(7), at(0));
        Word tm25 = sub(at(2), at(5));
        const Word tp25 = add(at(5), at(2));
        Word tm34 = sub(at(3), at(4));
        const Word tp34 = add(at(4), at(3));
        Word tm16 = sub(at(1), at(6));
        const Word tp16 = add(at(6), at(1));

        Word tm03 = sub(tp07, tp34);
        Word tm12 = sub(tp16, tp25);
        Word tp03 = add(twice(tp34), tm03);
        Word tp12 = add(twice(tp25), tm12);

        tm25 = shl(tm25, 4);
        tm16 = shl(tm16, 4);
        tp03 = shl(tp03, 3);
        tp12 = shl(tp12, 3);
        tm03 = shl(tm03, 3);
        tm12 = shl(tm12, 3);
        tm34 = shl(tm34, 3);
        tm07 = shl(tm07, 3);

        const Word row4 = sub(tp03, tp12);
        t[8 * 4 + c] = row4;
        t[8 * 0 + c] = add(twice(tp12), row4);
        t[8 * 6 + c] = or1(sub(mulhi(dct::kTan2, tm03), tm12));
        t[8 * 2 + c] = or1(add(mulhi(dct::kTan2, tm12), tm03));

        const Word d = sub(tm16, tm25);
        const Word s = add(twice(tm25), d);
        const Word s1 = or1(mulhi(s, dct::kCos4));
        const Word d1 = mulhi(d, dct::kCos4);

        const Word e3 = sub(tm34, d1);
        const Word e0 = sub(tm07, s1);
        const Word e2 = add(s1, tm07);
        const Word e1 = add(d1, tm34);

        t[8 * 1 + c] = add(mulhi(e1, dct::kTan1), e2);
        t[8 * 3 + c] = sub(e0, mul_tan3(e3));
        t[8 * 5 + c] = add(e3, mul_tan3(e0));
        t[8 * 7 + c] = sub(mulhi(e2, dct::kTan1), e1);
    }

    for (int r = 0; r < 8; ++r) {
        const dct::RowMatrix& m = dct::row_matrix(r);
        const Word* row = &t[8 * r];
        Word s[4];
        Word d[4];
        for (int j = 0; j < 4; ++j) {
            s[j] = add(row[j], row[7 - j]);
            d[j] = sub(row[j], row[7 - j]);
        }
        for (int u = 0; u < 8; ++u) {
            const Word* v = (u & 1) ? d : s;
            std::uint32_t a = 0;
            for (int j = 0; j < 4; ++j) a += product(m[j][u], v[j]);
            const Word high = sat16(static_cast<std::int32_t>(a) >> 16);
            out[8 * r + u] = static_cast<Word>(add(high, dct::kForwardRounders[8 * r + u]) >> 4);
        }
    }
}

Block inverse(const std::int16_t* in) {
    Block t;
    for (int r = 0; r < 8; ++r) {
        const dct::RowMatrix& m = dct::row_matrix(r);
        for (int k = 0; k < 8; ++k) {
            std::uint32_t a = static_cast<std::uint32_t>(dct::kInverseRowRounders[r]);
            for (int j = 0; j < 8; ++j) a += product(m[k][j], in[8 * r + j]);
            t[8 * r + k] = sat16(static_cast<std::int32_t>(a) >> 11);
        }
    }

    Block y;
    for (int c = 0; c < 8; ++c) {
        const auto at = [&](int r) { return t[8 * r + c]; };
        const Word tp17 = add(mulhi(at(7), dct::kTan1), at(1));
        const Word tm17 = sub(mulhi(at(1), dct::kTan1), at(7));
        const Word tm35 = sub(mul_tan3(at(3)), at(5));
        const Word tp35 = add(mul_tan3(at(5)), at(3));

        const Word b0 = add(tp35, tp17);
        const Word b3 = sub(tm17, tm35);
        const Word u = sub(tp17, tp35);
        const Word v = add(tm35, tm17);
        const Word b1 = twice(mulhi(add(v, u), dct::kCos4));
        const Word b2 = twice(mulhi(sub(u, v), dct::kCos4));

        const Word tp26 = add(mulhi(at(6), dct::kTan2), at(2));
        const Word tm26 = sub(mulhi(at(2), dct::kTan2), at(6));
        const Word tm04 = sub(at(0), at(4));
        const Word tp04 = add(twice(at(4)), tm04);

        const Word a2 = sub(tm04, tm26);
        const Word a3 = sub(tp04, tp26);
        const Word a1 = add(twice(tm26), a2);
        const Word a0 = add(twice(tp26), a3);

        const Word a1_b1 = sub(a1, b1);
        const Word a2_b2 = sub(a2, b2);
        y[8 * 0 + c] = static_cast<Word>(add(b0, a0) >> 6);
        y[8 * 7 + c] = static_cast<Word>(sub(a0, b0) >> 6);
        y[8 * 3 + c] = static_cast<Word>(add(b3, a3) >> 6);
        y[8 * 4 + c] = static_cast<Word>(sub(a3, b3) >> 6);
        y[8 * 6 + c] = static_cast<Word>(a1_b1 >> 6);
        y[8 * 1 + c] = static_cast<Word>(add(twice(b1), a1_b1) >> 6);
        y[8 * 5 + c] = static_cast<Word>(a2_b2 >> 6);
        y[8 * 2 + c] = static_cast<Word>(add(twice(b2), a2_b2) >> 6);
    }
    return y;
}

void fdct_s16_portable(const std::int16_t* in, std::int16_t* out) {
    Block x;
    for (int i = 0; i < 64; ++i) x[i] = in[i];
    forward(x, out);
}

void fdct_s8_portable(const std::int8_t* in, std::int16_t* out) {
    Block x;
    for (int i = 0; i < 64; ++i) x[i] = in[i];
    forward(x, out);
}

void idct_s16_portable(const std::int16_t* in, std::int16_t* out) {
    const Block y = inverse(in);
    for (int i = 0; i < 64; ++i) out[i] = y[i];
}

void idct_s8_portable(const std::int16_t* in, std::int8_t* out) {
    const Block y = inverse(in);
    for (int i = 0; i < 64; ++i) {
        out[i] = static_cast<std::int8_t>(y[i] < -128 ? -128 : (y[i] > 127 ? 127 : y[i]));
    }
}

}  // namespace

void init_dct_portable(DspKernels& k) {
    k.fdct_s16 = fdct_s16_portable;
    k.fdct_s8 = fdct_s8_portable;
    k.idct_s16 = idct_s16_portable;
    k.idct_s8 = idct_s8_portable;
}

}  // namespace vomex
