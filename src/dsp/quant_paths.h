// The individual code paths behind the quantization entry points of quant.h,
// for the dispatch, the equivalence tests and the benchmarks.
#pragma once

#include <cstdint>

#include "dsp/quant_tables.h"

namespace vomex {

enum class QuantPath {
    kPortable,  // the reference; also serves level 1 (the 64-bit path)
    kSse2,      // the 128-bit path
};

// Level 2 or more takes the 128-bit path, level 1 the 64-bit path, any other
// value the 128-bit path. The quantization kernels have no SSE3 variant.
// Without x86-64 the portable code stands in for the 128-bit path.
constexpr QuantPath quant_path_for_level(int level) {
#if defined(__x86_64__)
    return level == 1 ? QuantPath::kPortable : QuantPath::kSse2;
#else
    (void)level;
    return QuantPath::kPortable;
#endif
}

void quantize_intra_portable(const QuantTables& tables, const int16_t* coefficients,
                             int16_t* levels, int dc_precision_code, int mquant);
void quantize_non_intra_portable(const QuantTables& tables, const int16_t* coefficients,
                                 int16_t* levels, int mquant, int& flag);
void dequantize_intra_portable(const QuantTables& tables, const int16_t* levels,
                               int16_t* coefficients, int dc_precision_code, int mquant);
void dequantize_non_intra_portable(const QuantTables& tables, const int16_t* levels,
                                   int16_t* coefficients, int mquant);

#if defined(__x86_64__)
void quantize_intra_sse2(const QuantTables& tables, const int16_t* coefficients, int16_t* levels,
                         int dc_precision_code, int mquant);
void quantize_non_intra_sse2(const QuantTables& tables, const int16_t* coefficients,
                             int16_t* levels, int mquant, int& flag);
void dequantize_intra_sse2(const QuantTables& tables, const int16_t* levels, int16_t* coefficients,
                           int dc_precision_code, int mquant);
void dequantize_non_intra_sse2(const QuantTables& tables, const int16_t* levels,
                               int16_t* coefficients, int mquant);
#endif

}  // namespace vomex
