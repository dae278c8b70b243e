// The quantization tables of the matrices in use, derived once by the setup
// after the matrices have been loaded.
#pragma once

#include "config/encoder_settings.h"
#include "dsp/quant_tables.h"

namespace vomex {

// Reciprocals and products of intra_matrix and non_intra_matrix for the
// quantization kernels. Every matrix value must lie in 2 ... 255, which the
// catalogue guarantees and the INI reader enforces for custom values.
void build_matrix_tables(const EncoderSettings& settings, QuantTables& tables);

}  // namespace vomex
