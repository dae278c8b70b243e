// Fixed-point 8x8 forward and inverse DCT (MPEG-2 scale: a flat block of value
// a has DC 8a). The integers these produce are part of the stream definition:
// the macroblock coder and the reference reconstruction depend on exactly
// them, so every path gives bit-identical output.
//
// Blocks are 64 elements in row-major order (element 8 r + c), coefficients
// with r the vertical and c the horizontal frequency. Buffers need no more than
// natural alignment. The 16-bit in and out blocks may be the same array. Each
// call keeps its intermediate values on its own stack, so the kernels may run
// on several threads at once.
#pragma once

#include <cstdint>

namespace vomex {

// Residual samples (source minus prediction) to coefficients.
void fdct_s16(const std::int16_t* in, std::int16_t* out);
// Intra samples with 128 already subtracted, as signed bytes, to coefficients.
void fdct_s8(const std::int8_t* in, std::int16_t* out);
// Coefficients to 16-bit residual samples.
void idct_s16(const std::int16_t* in, std::int16_t* out);
// Coefficients to intra samples saturated to [-128, 127].
void idct_s8(const std::int16_t* in, std::int8_t* out);

// The individual paths, for the equivalence tests and the benchmarks. The
// public kernels above use the fastest one the build supports; the DCT reads no
// processor level.
void fdct_s16_portable(const std::int16_t* in, std::int16_t* out);
void fdct_s8_portable(const std::int8_t* in, std::int16_t* out);
void idct_s16_portable(const std::int16_t* in, std::int16_t* out);
void idct_s8_portable(const std::int16_t* in, std::int8_t* out);

#if defined(__x86_64__)
#define VOMEX_DCT_HAVE_SSE2 1
void fdct_s16_sse2(const std::int16_t* in, std::int16_t* out);
void fdct_s8_sse2(const std::int8_t* in, std::int16_t* out);
void idct_s16_sse2(const std::int16_t* in, std::int16_t* out);
void idct_s8_sse2(const std::int16_t* in, std::int8_t* out);
#endif

}  // namespace vomex
