// Entry points of the quantization kernels: each call reads the quantization
// copy of the processor level and runs the path it selects.
#include "dsp/quant.h"

#include "dsp/cpu_level.h"
#include "dsp/quant_paths.h"

namespace vomex {
namespace {

bool use_128_bit_path() {
#if defined(__x86_64__)
    // Only kSse2 selects the vector path; any other path value falls through to the portable
    // kernels.
    return quant_path_for_level(quant_level()) == QuantPath::kSse2;
#else
    return false;
#endif
}

}  // namespace

void quantize_intra(const QuantTables& tables, const int16_t* coefficients, int16_t* levels,
                    int dc_precision_code, int mquant) {
#if defined(__x86_64__)
    // The return matters: levels may be the same buffer as coefficients, so also running the
    // portable path would quantize values that are already quantized.
    if (use_128_bit_path())
        return quantize_intra_sse2(tables, coefficients, levels, dc_precision_code, mquant);
#endif
    quantize_intra_portable(tables, coefficients, levels, dc_precision_code, mquant);
}

void quantize_non_intra(const QuantTables& tables, const int16_t* coefficients, int16_t* levels,
                        int mquant, int& flag) {
#if defined(__x86_64__)
    // flag is handed on by reference, so its value comes from the path that runs.
    if (use_128_bit_path())
        return quantize_non_intra_sse2(tables, coefficients, levels, mquant, flag);
#endif
    quantize_non_intra_portable(tables, coefficients, levels, mquant, flag);
}

// Input and output trade places against the forward calls: levels come in, coefficients go out.
void dequantize_intra(const QuantTables& tables, const int16_t* levels, int16_t* coefficients,
                      int dc_precision_code, int mquant) {
#if defined(__x86_64__)
    if (use_128_bit_path())
        return dequantize_intra_sse2(tables, levels, coefficients, dc_precision_code, mquant);
#endif
    dequantize_intra_portable(tables, levels, coefficients, dc_precision_code, mquant);
}

void dequantize_non_intra(const QuantTables& tables, const int16_t* levels, int16_t* coefficients,
                          int mquant) {
#if defined(__x86_64__)
    // No DC precision is passed, because element 0 is scaled by the same formula as the other
    // coefficients.
    if (use_128_bit_path()) return dequantize_non_intra_sse2(tables, levels, coefficients, mquant);
#endif
    dequantize_non_intra_portable(tables, levels, coefficients, mquant);
}

}  // namespace vomex
