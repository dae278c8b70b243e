// 128-bit path of the quantization kernels: eight coefficients per step with
// packed unsigned high multiplies, fully unrolled over the block.
#include "dsp/kernel_init.h"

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

// Magnitude of a reconstruction from the words of its 32-bit value: the high
// word of the product and the low part already shifted down. Capped at 2047
// for positive and 2048 for negative levels; the high word is at most 32767,
// so a non-zero one lifts the sum to 32769 or more, above both caps.
inline __m128i capped_magnitude(__m128i shifted_low, __m128i high, __m128i sign) {
    const __m128i value = _mm_adds_epu16(shifted_low, _mm_sub_epi16(_mm_setzero_si128(), high));
    const __m128i cap = _mm_sub_epi16(_mm_set1_epi16(2047), sign);
    return _mm_sub_epi16(value, _mm_subs_epu16(value, cap));  // unsigned minimum
}

// Parity of the sum of the block; an even sum toggles the lowest bit of F[63].
inline void apply_mismatch_control(__m128i parity, int16_t* coefficients) {
    parity = _mm_xor_si128(parity, _mm_srli_si128(parity, 8));
    parity = _mm_xor_si128(parity, _mm_srli_si128(parity, 4));
    parity = _mm_xor_si128(parity, _mm_srli_si128(parity, 2));
    if ((_mm_cvtsi128_si32(parity) & 1) == 0)
        coefficients[63] = static_cast<int16_t>(coefficients[63] ^ 1);
}

void quantize_intra_sse2(const QuantTables& tables, const int16_t* coefficients, int16_t* levels,
                         int dc_precision_code, int mquant) {
    // Taken first so that levels may overwrite the coefficients in place.
    const int16_t dc_level = quant_arith::intra_dc_level(coefficients[0], dc_precision_code);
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
    levels[0] = dc_level;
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
        quant_arith::dequantize_intra_reference(tables, levels, coefficients, dc_precision_code,
                                                mquant);
        return;
    }
    const uint16_t* products = tables.intra_products16.data() + products_row(mquant);
    const int16_t dc = quant_arith::intra_dc_coefficient(levels[0], dc_precision_code);
    __m128i parity = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int k = 0; k < 64; k += 8) {
        const __m128i level = load(levels + k);
        const __m128i sign = _mm_srai_epi16(level, 15);
        const __m128i magnitude = packed_magnitude(level, sign);
        const __m128i product = load(products + k);
        // (|l| * P) >> 4 from the two words of the product; a zero level
        // needs no mask, its product is 0.
        const __m128i high = _mm_mulhi_epu16(magnitude, product);
        const __m128i low = _mm_mullo_epi16(magnitude, product);
        __m128i value = restore_sign(capped_magnitude(_mm_srli_epi16(low, 4), high, sign), sign);
        if (k == 0) value = _mm_insert_epi16(value, dc, 0);
        parity = _mm_xor_si128(parity, value);
        store(coefficients + k, value);
    }
    apply_mismatch_control(parity, coefficients);
}

void dequantize_non_intra_sse2(const QuantTables& tables, const int16_t* levels,
                               int16_t* coefficients, int mquant) {
    if (!tables.products_fit_16) {
        quant_arith::dequantize_non_intra_reference(tables, levels, coefficients, mquant);
        return;
    }
    const uint16_t* products = tables.non_intra_products16.data() + products_row(mquant);
    __m128i parity = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int k = 0; k < 64; k += 8) {
        const __m128i level = load(levels + k);
        const __m128i sign = _mm_srai_epi16(level, 15);
        const __m128i magnitude = packed_magnitude(level, sign);
        const __m128i product = load(products + k);
        // ((2|l| + 1) * P) >> 5 equals (|l| * P + (P >> 1)) >> 4 for every |l|
        // and P. With a zero high word the low sum saturates only where the
        // result is beyond both caps anyway.
        const __m128i high = _mm_mulhi_epu16(magnitude, product);
        const __m128i low = _mm_mullo_epi16(magnitude, product);
        const __m128i sum = _mm_adds_epu16(low, _mm_srli_epi16(product, 1));
        const __m128i value = _mm_andnot_si128(
            _mm_cmpeq_epi16(level, _mm_setzero_si128()),
            restore_sign(capped_magnitude(_mm_srli_epi16(sum, 4), high, sign), sign));
        parity = _mm_xor_si128(parity, value);
        store(coefficients + k, value);
    }
    apply_mismatch_control(parity, coefficients);
}

}  // namespace

void init_quant_sse2(DspKernels& k) {
    k.quantize_intra = quantize_intra_sse2;
    k.quantize_non_intra = quantize_non_intra_sse2;
    k.dequantize_intra = dequantize_intra_sse2;
    k.dequantize_non_intra = dequantize_non_intra_sse2;
}

}  // namespace vomex

#endif  // defined(__x86_64__)
