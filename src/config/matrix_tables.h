// The quantization tables of the matrices in use, derived once by the setup
// after the matrices have been loaded.
#pragma once

#include <array>
#include <cstdint>

#include "config/encoder_settings.h"
#include "dsp/quant_tables.h"

namespace vomex {

// Reciprocals and products of intra_matrix and non_intra_matrix for the
// quantization kernels. Every matrix value must lie in 2 ... 255, which the
// catalogue guarantees and the INI reader enforces for custom values.
void build_matrix_tables(const EncoderSettings& settings, QuantTables& tables);

// The non-intra matrix of -hq groups whose quantizers reach the floor while
// pass 2 wants them larger: every weight 16, so the high frequencies of the
// prediction error are kept as finely as the low ones.
inline constexpr std::array<std::int16_t, 64> kFlatNonIntraMatrix = [] {
    std::array<std::int16_t, 64> flat{};
    flat.fill(16);
    return flat;
}();

// The tables of intra_matrix with kFlatNonIntraMatrix.
void build_floor_matrix_tables(const EncoderSettings& settings, QuantTables& tables);

}  // namespace vomex
