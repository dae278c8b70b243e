// 128-bit path of the quantization kernels: eight coefficients per step with
// packed unsigned high multiplies, fully unrolled over the block.
#include "dsp/quant_paths.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include "dsp/quant_arith.h"

namespace vomex {
namespace {

inline __m128i load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline void store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// |c| as unsigned words; sign is all ones in the lanes of negative c.
inline __m128i packed_magnitude(__m128i c, __m128i sign) {
    return _mm_sub_epi16(_mm_xor_si128(c, sign), sign);
}

inline __m128i restore_sign(__m128i magnitude, __m128i sign) {
    return _mm_sub_epi16(_mm_xor_si128(magnitude, sign), sign);
}

// Unsigned minimum with 2047 (SSE2 has only the signed word minimum).
inline __m128i limit_level(__m128i level) {
    return _mm_sub_epi16(level, _mm_subs_epu16(level, _mm_set1_epi16(quant_arith::kMaxLevel)));
}

// Parity of the sum of the block; an even sum toggles the lowest bit of F[63].
inline void apply_mismatch_control(__m128i parity, int16_t* coefficients) {
    parity = _mm_xor_si128(parity, _mm_srli_si128(parity, 8));
    parity = _mm_xor_si128(parity, _mm_srli_si128(parity, 4));
    parity = _mm_xor_si128(parity, _mm_srli_si128(parity, 2));
    if ((_mm_cvtsi128_si32(parity) & 1) == 0)
        coefficients[63] = static_cast<int16_t>(coefficients[63] ^ 1);
}

}  // namespace

void quantize_intra_sse2(const QuantTables& tables, const int16_t* coefficients, int16_t* levels,
                         int dc_precision_code, int mquant) {
    const __m128i multiplier =
        _mm_set1_epi16(static_cast<int16_t>(quant_arith::forward_multiplier(mquant)));
    const __m128i rounding =
        _mm_set1_epi16(static_cast<int16_t>(quant_arith::intra_rounding(mquant)));
    const __m128i bias =
        _mm_set1_epi16(static_cast<int16_t>(quant_arith::intra_bias(dc_precision_code)));
#pragma GCC unroll 8
    for (int k = 0; k < 64; k += 8) {
        const __m128i c = load(coefficients + k);
        const __m128i sign = _mm_srai_epi16(c, 15);
        const __m128i scaled = _mm_add_epi16(_mm_slli_epi16(packed_magnitude(c, sign), 5), bias);
        const __m128i t = _mm_mulhi_epu16(scaled, load(tables.intra_reciprocal.data() + k));
        const __m128i level = _mm_mulhi_epu16(_mm_add_epi16(t, rounding), multiplier);
        store(levels + k, restore_sign(limit_level(level), sign));
    }
    levels[0] = quant_arith::intra_dc_level(coefficients[0], dc_precision_code);
}

void quantize_non_intra_sse2(const QuantTables& tables, const int16_t* coefficients,
                             int16_t* levels, int mquant, int& flag) {
    const __m128i multiplier =
        _mm_set1_epi16(static_cast<int16_t>(quant_arith::forward_multiplier(mquant)));
    __m128i any = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int k = 0; k < 64; k += 8) {
        const __m128i c = load(coefficients + k);
        const __m128i sign = _mm_srai_epi16(c, 15);
        const __m128i half_entry = _mm_srli_epi16(load(tables.non_intra_matrix.data() + k), 1);
        const __m128i scaled =
            _mm_add_epi16(_mm_slli_epi16(packed_magnitude(c, sign), 5), half_entry);
        const __m128i t = _mm_mulhi_epu16(scaled, load(tables.non_intra_reciprocal.data() + k));
        const __m128i level = limit_level(_mm_mulhi_epu16(t, multiplier));
        any = _mm_or_si128(any, level);
        store(levels + k, restore_sign(level, sign));
    }
    const int zero_lanes = _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128()));
    flag = zero_lanes == 0xFFFF ? -1 : 0;
}

void dequantize_intra_sse2(const QuantTables& tables, const int16_t* levels, int16_t* coefficients,
                           int dc_precision_code, int mquant) {
    if (!tables.products_fit_16) {
        dequantize_intra_portable(tables, levels, coefficients, dc_precision_code, mquant);
        return;
    }
    const uint16_t* products = tables.intra_products16.data() + kProductsRow[mquant];
    const int16_t dc = quant_arith::intra_dc_coefficient(levels[0], dc_precision_code);
    const __m128i beyond_limit = _mm_set1_epi16(0x0FFF);
    __m128i parity = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int k = 0; k < 64; k += 8) {
        const __m128i level = load(levels + k);
        const __m128i sign = _mm_srai_epi16(level, 15);
        const __m128i magnitude = packed_magnitude(level, sign);
        const __m128i product = load(products + k);
        // (|l| * P) >> 4 stays below 2048 exactly when the product fits 15
        // bits; any larger product is forced above both caps. A zero level
        // needs no mask: its product is 0.
        const __m128i high = _mm_mulhi_epu16(magnitude, product);
        const __m128i low = _mm_mullo_epi16(magnitude, product);
        const __m128i small = _mm_and_si128(_mm_cmpeq_epi16(high, _mm_setzero_si128()),
                                            _mm_cmpgt_epi16(low, _mm_set1_epi16(-1)));
        const __m128i scaled =
            _mm_or_si128(_mm_srli_epi16(low, 4), _mm_andnot_si128(small, beyond_limit));
        const __m128i cap = _mm_sub_epi16(_mm_set1_epi16(2047), sign);
        __m128i value = restore_sign(_mm_min_epi16(scaled, cap), sign);
        if (k == 0) value = _mm_insert_epi16(value, dc, 0);
        parity = _mm_xor_si128(parity, value);
        store(coefficients + k, value);
    }
    apply_mismatch_control(parity, coefficients);
}

void dequantize_non_intra_sse2(const QuantTables& tables, const int16_t* levels,
                               int16_t* coefficients, int mquant) {
    if (!tables.products_fit_16) {
        dequantize_non_intra_portable(tables, levels, coefficients, mquant);
        return;
    }
    const uint16_t* products = tables.non_intra_products16.data() + kProductsRow[mquant];
    const __m128i beyond_limit = _mm_set1_epi16(0x0FFF);
    __m128i parity = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int k = 0; k < 64; k += 8) {
        const __m128i level = load(levels + k);
        const __m128i sign = _mm_srai_epi16(level, 15);
        const __m128i magnitude = packed_magnitude(level, sign);
        const __m128i product = load(products + k);
        // ((2|l| + 1) * P) >> 5 equals (|l| * P + (P >> 1)) >> 4 for every
        // |l| and P, which keeps the sum in 16 bits whenever the result stays
        // below 2048: that needs a zero high word and both the low word and
        // the sum below 32768. Everything else is forced above both caps.
        const __m128i high = _mm_mulhi_epu16(magnitude, product);
        const __m128i low = _mm_mullo_epi16(magnitude, product);
        const __m128i sum = _mm_add_epi16(low, _mm_srli_epi16(product, 1));
        const __m128i small =
            _mm_and_si128(_mm_cmpeq_epi16(high, _mm_setzero_si128()),
                          _mm_cmpgt_epi16(_mm_or_si128(low, sum), _mm_set1_epi16(-1)));
        const __m128i scaled =
            _mm_or_si128(_mm_srli_epi16(sum, 4), _mm_andnot_si128(small, beyond_limit));
        const __m128i cap = _mm_sub_epi16(_mm_set1_epi16(2047), sign);
        const __m128i value = _mm_andnot_si128(_mm_cmpeq_epi16(level, _mm_setzero_si128()),
                                               restore_sign(_mm_min_epi16(scaled, cap), sign));
        parity = _mm_xor_si128(parity, value);
        store(coefficients + k, value);
    }
    apply_mismatch_control(parity, coefficients);
}

}  // namespace vomex

#endif  // defined(__x86_64__)
