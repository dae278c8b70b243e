// 256-bit path of the quantization kernels: the 128-bit path's arithmetic on
// sixteen coefficients per step, four steps per block. Under -hq every
// macroblock decision quantizes and reconstructs each residual block, which
// made these kernels a tenth of a high-rate encode. Bit-identical to the
// portable path.
#include "dsp/kernel_init.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "dsp/quant_arith.h"

#define VOMEX_AVX2 __attribute__((target("avx2")))
#define VOMEX_AVX2_INLINE inline __attribute__((target("avx2"), always_inline))

namespace vomex {
namespace {

VOMEX_AVX2_INLINE __m256i load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
VOMEX_AVX2_INLINE void store(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// |c| as unsigned words; sign is all ones in the lanes of negative c.
VOMEX_AVX2_INLINE __m256i packed_magnitude(__m256i c, __m256i sign) {
    return _mm256_sub_epi16(_mm256_xor_si256(c, sign), sign);
}

VOMEX_AVX2_INLINE __m256i restore_sign(__m256i magnitude, __m256i sign) {
    return _mm256_sub_epi16(_mm256_xor_si256(magnitude, sign), sign);
}

VOMEX_AVX2_INLINE __m256i limit_level(__m256i level) {
    return _mm256_min_epu16(level, _mm256_set1_epi16(quant_arith::kMaxLevel));
}

// Magnitude of a reconstruction from the words of its 32-bit value: the high
// word of the product and the low part already shifted down, capped at 2047
// for positive and 2048 for negative levels. A non-zero high word (at most
// 32767) lifts the saturating sum above both caps.
VOMEX_AVX2_INLINE __m256i capped_magnitude(__m256i shifted_low, __m256i high, __m256i sign) {
    const __m256i value =
        _mm256_adds_epu16(shifted_low, _mm256_sub_epi16(_mm256_setzero_si256(), high));
    return _mm256_min_epu16(value, _mm256_sub_epi16(_mm256_set1_epi16(2047), sign));
}

// Parity of the sum of the block; an even sum toggles the lowest bit of F[63].
VOMEX_AVX2_INLINE void apply_mismatch_control(__m256i parity, int16_t* coefficients) {
    __m128i p = _mm_xor_si128(_mm256_castsi256_si128(parity), _mm256_extracti128_si256(parity, 1));
    p = _mm_xor_si128(p, _mm_srli_si128(p, 8));
    p = _mm_xor_si128(p, _mm_srli_si128(p, 4));
    p = _mm_xor_si128(p, _mm_srli_si128(p, 2));
    if ((_mm_cvtsi128_si32(p) & 1) == 0)
        coefficients[63] = static_cast<int16_t>(coefficients[63] ^ 1);
}

VOMEX_AVX2 void quantize_intra_avx2(const QuantTables& tables, const int16_t* coefficients,
                                    int16_t* levels, int dc_precision_code, int mquant) {
    // Taken first so that levels may overwrite the coefficients in place.
    const int16_t dc_level = quant_arith::intra_dc_level(coefficients[0], dc_precision_code);
    const __m256i multiplier =
        _mm256_set1_epi16(static_cast<int16_t>(quant_arith::forward_multiplier(mquant)));
    const __m256i rounding =
        _mm256_set1_epi16(static_cast<int16_t>(quant_arith::intra_rounding(mquant)));
    const __m256i bias =
        _mm256_set1_epi16(static_cast<int16_t>(quant_arith::intra_bias(dc_precision_code)));
#pragma GCC unroll 4
    for (int k = 0; k < 64; k += 16) {
        const __m256i c = load(coefficients + k);
        const __m256i sign = _mm256_srai_epi16(c, 15);
        const __m256i scaled =
            _mm256_add_epi16(_mm256_slli_epi16(packed_magnitude(c, sign), 5), bias);
        const __m256i t = _mm256_mulhi_epu16(scaled, load(tables.intra_reciprocal.data() + k));
        const __m256i level = _mm256_mulhi_epu16(_mm256_add_epi16(t, rounding), multiplier);
        store(levels + k, restore_sign(limit_level(level), sign));
    }
    levels[0] = dc_level;
}

VOMEX_AVX2 void quantize_non_intra_avx2(const QuantTables& tables, const int16_t* coefficients,
                                        int16_t* levels, int mquant, int& flag) {
    const __m256i multiplier =
        _mm256_set1_epi16(static_cast<int16_t>(quant_arith::forward_multiplier(mquant)));
    __m256i any = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int k = 0; k < 64; k += 16) {
        const __m256i c = load(coefficients + k);
        const __m256i sign = _mm256_srai_epi16(c, 15);
        const __m256i half_entry = _mm256_srli_epi16(load(tables.non_intra_matrix.data() + k), 1);
        const __m256i scaled =
            _mm256_add_epi16(_mm256_slli_epi16(packed_magnitude(c, sign), 5), half_entry);
        const __m256i t = _mm256_mulhi_epu16(scaled, load(tables.non_intra_reciprocal.data() + k));
        const __m256i level = limit_level(_mm256_mulhi_epu16(t, multiplier));
        any = _mm256_or_si256(any, level);
        store(levels + k, restore_sign(level, sign));
    }
    flag = _mm256_testz_si256(any, any) != 0 ? -1 : 0;
}

VOMEX_AVX2 void dequantize_intra_avx2(const QuantTables& tables, const int16_t* levels,
                                      int16_t* coefficients, int dc_precision_code, int mquant) {
    if (!tables.products_fit_16) {
        quant_arith::dequantize_intra_reference(tables, levels, coefficients, dc_precision_code,
                                                mquant);
        return;
    }
    const uint16_t* products = tables.intra_products16.data() + products_row(mquant);
    const int16_t dc = quant_arith::intra_dc_coefficient(levels[0], dc_precision_code);
    __m256i parity = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int k = 0; k < 64; k += 16) {
        const __m256i level = load(levels + k);
        const __m256i sign = _mm256_srai_epi16(level, 15);
        const __m256i magnitude = packed_magnitude(level, sign);
        const __m256i product = load(products + k);
        // (|l| * P) >> 4 from the two words of the product; a zero level
        // needs no mask, its product is 0.
        const __m256i high = _mm256_mulhi_epu16(magnitude, product);
        const __m256i low = _mm256_mullo_epi16(magnitude, product);
        __m256i value = restore_sign(capped_magnitude(_mm256_srli_epi16(low, 4), high, sign), sign);
        if (k == 0) value = _mm256_insert_epi16(value, dc, 0);
        parity = _mm256_xor_si256(parity, value);
        store(coefficients + k, value);
    }
    apply_mismatch_control(parity, coefficients);
}

VOMEX_AVX2 void dequantize_non_intra_avx2(const QuantTables& tables, const int16_t* levels,
                                          int16_t* coefficients, int mquant) {
    if (!tables.products_fit_16) {
        quant_arith::dequantize_non_intra_reference(tables, levels, coefficients, mquant);
        return;
    }
    const uint16_t* products = tables.non_intra_products16.data() + products_row(mquant);
    __m256i parity = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int k = 0; k < 64; k += 16) {
        const __m256i level = load(levels + k);
        const __m256i sign = _mm256_srai_epi16(level, 15);
        const __m256i magnitude = packed_magnitude(level, sign);
        const __m256i product = load(products + k);
        // ((2|l| + 1) * P) >> 5 equals (|l| * P + (P >> 1)) >> 4, as in the
        // 128-bit path.
        const __m256i high = _mm256_mulhi_epu16(magnitude, product);
        const __m256i low = _mm256_mullo_epi16(magnitude, product);
        const __m256i sum = _mm256_adds_epu16(low, _mm256_srli_epi16(product, 1));
        const __m256i value = _mm256_andnot_si256(
            _mm256_cmpeq_epi16(level, _mm256_setzero_si256()),
            restore_sign(capped_magnitude(_mm256_srli_epi16(sum, 4), high, sign), sign));
        parity = _mm256_xor_si256(parity, value);
        store(coefficients + k, value);
    }
    apply_mismatch_control(parity, coefficients);
}

}  // namespace

void init_quant_avx2(DspKernels& k) {
    k.quantize_intra = quantize_intra_avx2;
    k.quantize_non_intra = quantize_non_intra_avx2;
    k.dequantize_intra = dequantize_intra_avx2;
    k.dequantize_non_intra = dequantize_non_intra_avx2;
}

}  // namespace vomex

#endif  // defined(__x86_64__)
