// Reference path of the quantization kernels: one coefficient at a time, with
// the 16-bit unsigned intermediates of the fixed-point definition.
#include "dsp/kernel_init.h"
#include "dsp/quant_arith.h"

namespace vomex {
namespace {

using quant_arith::kMaxLevel;
using quant_arith::magnitude;
using quant_arith::mulhu;

// The cap is applied to the unsigned level, before the narrowing to int16_t that would turn a
// level of 40000 negative. The result range is symmetric, -kMaxLevel to kMaxLevel.
int16_t with_sign_of(int16_t c, uint16_t level) {
    const int limited = level > kMaxLevel ? kMaxLevel : int{level};
    return static_cast<int16_t>(c < 0 ? -limited : limited);
}

// An even sum of the block toggles the lowest bit of the last coefficient.
void apply_mismatch_control(int16_t* coefficients) {
    int parity = 0;
    // No carry reaches bit 0, so the lowest bit of the XOR is that of the sum, for negative values
    // too: 3, 5 and 1 sum to 9 and XOR to 7, both odd.
    for (int k = 0; k < 64; ++k) parity ^= coefficients[k];
    if ((parity & 1) == 0) coefficients[63] = static_cast<int16_t>(coefficients[63] ^ 1);
}

void quantize_intra_portable(const QuantTables& tables, const int16_t* coefficients,
                             int16_t* levels, int dc_precision_code, int mquant) {
    // Taken first so that levels may overwrite the coefficients in place.
    const int16_t dc_level = quant_arith::intra_dc_level(coefficients[0], dc_precision_code);
    const uint16_t multiplier = quant_arith::forward_multiplier(mquant);
    const uint16_t rounding = quant_arith::intra_rounding(mquant);
    const uint16_t bias = quant_arith::intra_bias(dc_precision_code);
    for (int k = 0; k < 64; ++k) {
        // Kept modulo 65536, like the word lanes of the SSE2 path. A magnitude of 2047 gives
        // 65504, which leaves room for a bias of at most 31 before the sum wraps.
        const uint16_t scaled = static_cast<uint16_t>((magnitude(coefficients[k]) << 5) + bias);
        // Divides by the matrix entry: a coefficient of 100 with no bias gives 3200, and entry 16
        // has the reciprocal 4096, so t is 3200 * 4096 / 65536 = 200. The next step divides by
        // mquant in the same way.
        const uint16_t t = mulhu(scaled, tables.intra_reciprocal[k]);
        const uint16_t level = mulhu(static_cast<uint16_t>(t + rounding), multiplier);
        levels[k] = with_sign_of(coefficients[k], level);
    }
    // The loop has also run the AC formula over index 0, so this store must follow it.
    levels[0] = dc_level;
}

void quantize_non_intra_portable(const QuantTables& tables, const int16_t* coefficients,
                                 int16_t* levels, int mquant, int& flag) {
    const uint16_t multiplier = quant_arith::forward_multiplier(mquant);
    bool all_zero = true;
    for (int k = 0; k < 64; ++k) {
        // Half the entry rounds the matrix division to nearest. Unlike the intra path, nothing is
        // added before the second multiply, so that one truncates toward zero.
        const uint16_t half_entry = static_cast<uint16_t>(tables.non_intra_matrix[k]) >> 1;
        const uint16_t scaled =
            static_cast<uint16_t>((magnitude(coefficients[k]) << 5) + half_entry);
        const uint16_t t = mulhu(scaled, tables.non_intra_reciprocal[k]);
        levels[k] = with_sign_of(coefficients[k], mulhu(t, multiplier));
        all_zero = all_zero && levels[k] == 0;
    }
    // One non-zero level anywhere in the block is enough for 0.
    flag = all_zero ? -1 : 0;
}

}  // namespace

namespace quant_arith {

// Works from the 32-bit products, so the SSE2 path falls back to it when products_fit_16 is false.
void dequantize_intra_reference(const QuantTables& tables, const int16_t* levels,
                                int16_t* coefficients, int dc_precision_code, int mquant) {
    // mquant indexes a table unchecked and must lie in 0 ... 112. A value of 10 is code 9, whose
    // row starts at 512.
    const int32_t* products = tables.intra_products.data() + products_row(mquant);
    coefficients[0] = intra_dc_coefficient(levels[0], dc_precision_code);
    for (int k = 1; k < 64; ++k) coefficients[k] = intra_ac_reconstruction(levels[k], products[k]);
    // Runs last because the parity covers all 64 values, including the DC.
    apply_mismatch_control(coefficients);
}

void dequantize_non_intra_reference(const QuantTables& tables, const int16_t* levels,
                                    int16_t* coefficients, int mquant) {
    const int32_t* products = tables.non_intra_products.data() + products_row(mquant);
    for (int k = 0; k < 64; ++k) coefficients[k] = non_intra_reconstruction(levels[k], products[k]);
    apply_mismatch_control(coefficients);
}

}  // namespace quant_arith

void init_quant_portable(DspKernels& k) {
    k.quantize_intra = quantize_intra_portable;
    k.quantize_non_intra = quantize_non_intra_portable;
    k.dequantize_intra = quant_arith::dequantize_intra_reference;
    k.dequantize_non_intra = quant_arith::dequantize_non_intra_reference;
}

}  // namespace vomex
