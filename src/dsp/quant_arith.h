// Scalar arithmetic shared by every path of the quantization kernels, so the
// per-call constants and the intra DC come out the same whichever path runs.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/quant_tables.h"

namespace vomex::quant_arith {

// The saturation limit of every level and every reconstructed coefficient.
inline constexpr int kMaxLevel = 2047;

// floor(a * b / 65536) for unsigned 16-bit a and b.
constexpr uint16_t mulhu(uint16_t a, uint16_t b) {
    return static_cast<uint16_t>((uint32_t{a} * b) >> 16);
}

// M: multiplying by it with mulhu divides by 2 * mquant.
constexpr uint16_t forward_multiplier_of(int mquant) {
    return static_cast<uint16_t>((32768 + mquant) / mquant);
}

// M for every mquant 1 ... 112, so a call needs no division at all.
inline constexpr std::array<uint16_t, kMaxMquant + 1> kForwardMultiplier = [] {
    std::array<uint16_t, kMaxMquant + 1> table{};
    for (int mquant = 1; mquant <= kMaxMquant; ++mquant)
        table[mquant] = forward_multiplier_of(mquant);
    return table;
}();

constexpr uint16_t forward_multiplier(int mquant) {
    return kForwardMultiplier[mquant];
}

// R: about three eighths of a step, added before the intra division truncates.
constexpr uint16_t intra_rounding(int mquant) {
    return static_cast<uint16_t>((3 * mquant + 2) >> 2);
}

// The intra DC divisor d = 8 >> dc_precision_code.
constexpr int intra_dc_divisor(int dc_precision_code) {
    return 8 >> dc_precision_code;
}

// B = d / 2: the rounding term of every intra coefficient.
constexpr uint16_t intra_bias(int dc_precision_code) {
    return static_cast<uint16_t>(intra_dc_divisor(dc_precision_code) >> 1);
}

// |c| in 16 bits, as the packed absolute value gives it (-32768 stays 32768).
constexpr uint16_t magnitude(int16_t c) {
    return static_cast<uint16_t>(c < 0 ? -int32_t{c} : int32_t{c});
}

// Intra DC level: floor((|c0| + B) / d) with the sign of c0; d is a power of
// two, so the division is a shift.
constexpr int16_t intra_dc_level(int16_t c0, int dc_precision_code) {
    const int level =
        (int{magnitude(c0)} + intra_bias(dc_precision_code)) >> (3 - dc_precision_code);
    return static_cast<int16_t>(c0 < 0 ? -level : level);
}

// Intra DC reconstruction: level0 * 2^(3 - dc_precision_code), not saturated.
constexpr int16_t intra_dc_coefficient(int16_t level0, int dc_precision_code) {
    return static_cast<int16_t>(int{level0} * (1 << (3 - dc_precision_code)));
}

// Positive reconstructions are capped at 2047, negative ones at -2048.
constexpr int16_t saturate_reconstruction(int16_t level, uint32_t scaled) {
    if (level > 0) return static_cast<int16_t>(scaled > 2047u ? 2047u : scaled);
    return static_cast<int16_t>(scaled > 2048u ? -2048 : -static_cast<int32_t>(scaled));
}

// One non-intra coefficient before mismatch control: (2|level| + 1) * product / 32
// with the level's sign, saturated; product = matrix entry * mquant.
constexpr int16_t non_intra_reconstruction(int16_t level, int32_t product) {
    if (level == 0) return 0;
    const uint32_t odd = 2 * uint32_t{magnitude(level)} + 1;
    return saturate_reconstruction(level, (odd * static_cast<uint32_t>(product)) >> 5);
}

// One intra AC coefficient before mismatch control: |level| * product / 16 with
// the level's sign, saturated.
constexpr int16_t intra_ac_reconstruction(int16_t level, int32_t product) {
    if (level == 0) return 0;
    return saturate_reconstruction(
        level, (uint32_t{magnitude(level)} * static_cast<uint32_t>(product)) >> 4);
}

// The reference inverse quantizers (quant_portable.cpp). The 128-bit path
// falls back on them for product tables that do not fit 16 bits.
void dequantize_intra_reference(const QuantTables& tables, const int16_t* levels,
                                int16_t* coefficients, int dc_precision_code, int mquant);
void dequantize_non_intra_reference(const QuantTables& tables, const int16_t* levels,
                                    int16_t* coefficients, int mquant);

}  // namespace vomex::quant_arith
