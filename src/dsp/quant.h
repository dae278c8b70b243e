// Quantization and inverse quantization of one 8x8 block of DCT coefficients.
//
// Blocks are 64 int16 values in raster order (element 8 * v + u). mquant is a
// value of the non-linear quantiser scale (kNonLinearQuantiserScale, 1 ... 112)
// and dc_precision_code is intra_dc_precision 0 ... 3. Forward inputs lie in
// -2047 ... 2047. The output may be the input block itself. Each call reads quant_level() and takes
// the path it selects; every path gives the same output.
#pragma once

#include <cstdint>

#include "dsp/quant_tables.h"

namespace vomex {

// Forward intra quantization; level 0 is the intra DC at the given precision.
void quantize_intra(const QuantTables& tables, const int16_t* coefficients, int16_t* levels,
                    int dc_precision_code, int mquant);

// Forward non-intra quantization; flag = -1 when all 64 levels are 0, else 0.
void quantize_non_intra(const QuantTables& tables, const int16_t* coefficients, int16_t* levels,
                        int mquant, int& flag);

// Inverse intra quantization with saturation and mismatch control.
void dequantize_intra(const QuantTables& tables, const int16_t* levels, int16_t* coefficients,
                      int dc_precision_code, int mquant);

// Inverse non-intra quantization with saturation and mismatch control.
void dequantize_non_intra(const QuantTables& tables, const int16_t* levels, int16_t* coefficients,
                          int mquant);

}  // namespace vomex
