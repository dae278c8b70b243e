// The kernel table of a job: every pixel, SAD, squared error, variance, transform,
// quantization and block scan kernel as a function pointer. make_dsp_kernels fills it with the
// portable reference first and then lets each instruction set present replace
// the entries it has a faster path for, newer sets last. Every path of a
// kernel gives bit-identical output; the table only decides speed.
//
// A table is built once per job and read-only afterwards, so any number of
// threads may call through it at once; every kernel keeps its state on the
// caller's stack and works only on the buffers it is given.
//
// Conventions of all entries:
// - Planes are 8-bit (16-bit for the word kernels) with the sample (x, y) at
//   y * pitch + x, counted in elements. Block buffers are contiguous: 8x8 bytes
//   (64), 16x16 bytes (256), 8x8 words (64). No entry needs aligned buffers.
// - Lengths n are element counts >= 0. Callers pass multiples of 16 bytes or
//   8 words (128 bytes for sad_buffer); any other n is handled exactly too.
// - Byte arithmetic wraps modulo 256, word arithmetic modulo 65536.
// - Transform and quantization blocks are 64 values in raster order (element
//   8 * v + u, v the vertical frequency). mquant is a value of the non-linear
//   quantiser scale (1 ... 112); dc_precision_code is intra_dc_precision 0 ... 3.
//   Forward quantization inputs lie in -2047 ... 2047. The 16-bit in and out
//   blocks of a transform or a quantization may be the same array.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dsp/cpu_features.h"
#include "dsp/quant_tables.h"

namespace vomex {

// The sums of the intra cost floor's terms: squared-error changes and bits.
struct IntraFloorSums {
    std::int64_t distortion = 0;
    std::int64_t bits = 0;
};

struct DspKernels {
    using FetchBytes = void (*)(const std::uint8_t* plane, std::uint8_t* block, int x, int y,
                                int pitch);
    using FetchWords = void (*)(const std::int16_t* plane, std::int16_t* block, int x, int y,
                                int pitch);
    using StoreBytes = void (*)(std::uint8_t* plane, const std::uint8_t* block, int x, int y,
                                int pitch);
    using BytesToBytes = void (*)(const std::uint8_t* src, std::uint8_t* dst, int n);
    using ByteConstant = void (*)(std::uint8_t* buf, std::uint8_t v, int n);
    using WordConstant = void (*)(std::int16_t* buf, std::int16_t v, int n);
    using WordsWithWords = void (*)(std::int16_t* a, const std::int16_t* b, int n);
    using WordsInPlace = void (*)(std::int16_t* buf, int n);
    using BytesToWords = void (*)(const std::uint8_t* src, std::int16_t* dst, int n);
    using WordsToBytes = void (*)(const std::int16_t* src, std::uint8_t* dst, int n);
    using AverageBytes = void (*)(std::uint8_t* a, const std::uint8_t* b);
    using SadFixed = void (*)(const std::uint8_t* a, const std::uint8_t* b, std::int32_t& out);
    using SadLength = void (*)(const std::uint8_t* a, const std::uint8_t* b, int n,
                               std::int32_t& out);
    using SadAt = void (*)(const std::uint8_t* plane, int x, int y, int pitch,
                           const std::uint8_t* block, std::int32_t& out);
    using HalfSampleSads = void (*)(const std::uint8_t* plane, int x, int y, int pitch,
                                    const std::uint8_t* block, std::int32_t* out);
    using Variance = void (*)(const std::uint8_t* block, std::int32_t& out);
    using ForwardDct16 = void (*)(const std::int16_t* in, std::int16_t* out);
    using ForwardDct8 = void (*)(const std::int8_t* in, std::int16_t* out);
    using InverseDct16 = void (*)(const std::int16_t* in, std::int16_t* out);
    using InverseDct8 = void (*)(const std::int16_t* in, std::int8_t* out);
    using QuantizeIntra = void (*)(const QuantTables& tables, const std::int16_t* coefficients,
                                   std::int16_t* levels, int dc_precision_code, int mquant);
    using QuantizeNonIntra = void (*)(const QuantTables& tables, const std::int16_t* coefficients,
                                      std::int16_t* levels, int mquant, int& flag);
    using DequantizeIntra = void (*)(const QuantTables& tables, const std::int16_t* levels,
                                     std::int16_t* coefficients, int dc_precision_code, int mquant);
    using DequantizeNonIntra = void (*)(const QuantTables& tables, const std::int16_t* levels,
                                        std::int16_t* coefficients, int mquant);
    using LevelsNearest = bool (*)(const std::int16_t* coefficients, const std::int16_t* levels,
                                   const std::int32_t* products, bool intra);
    using IntraFloorTerms = void (*)(const std::int16_t* coefficients, const std::int16_t* levels,
                                     const std::int32_t* products, const std::uint8_t* level_bits,
                                     float lambda, IntraFloorSums& sums);
    using BlockMask = std::uint64_t (*)(const std::int16_t* block);
    using BlockEnergy = std::int64_t (*)(const std::int16_t* block);

    // --- Block transfers between a plane and a contiguous block at (x, y).
    FetchBytes fetch_block_8x8;
    FetchBytes fetch_block_16x16;      // macroblocks at their own position
    FetchBytes fetch_block_16x16_any;  // displaced reference blocks at any x
    FetchWords fetch_words_8x8;
    StoreBytes store_block_8x8;
    StoreBytes store_block_16x16;

    // --- Element-wise arithmetic, in place in the first buffer.
    BytesToBytes copy_bytes;
    ByteConstant add_byte_constant;
    ByteConstant subtract_byte_constant;
    WordConstant add_word_constant;
    WordsWithWords add_words;
    WordsWithWords subtract_words;
    WordsInPlace shift_words_right_2;   // arithmetic: rounds toward minus infinity
    BytesToWords widen_bytes_to_words;  // zero-extends
    WordsToBytes pack_words_to_bytes;   // clamps to 0 ... 255
    WordConstant fill_words;
    AverageBytes average_bytes_64;   // a[i] = (a[i] + b[i] + 1) >> 1 over 64 bytes
    AverageBytes average_bytes_256;  // the same over 256 bytes

    // --- Measures, the result through a 32-bit out-parameter.
    SadFixed sad_block_8x8;  // sum of |a[i] - b[i]| over 64 bytes
    // Sum of (a[i] - b[i])^2 over 64 bytes: at most 64 * 255^2 = 4 161 600.
    SadFixed sse_block_8x8;
    SadLength sad_buffer;  // the same over n bytes
    // Over the 16x16 block: sum of |plane(x + i, y + j) - block[16j + i]|. All 16
    // rows of 16 bytes at (x, y) must lie inside the plane.
    SadAt sad_at;
    // The SADs of `block` against the 16x16 block at (x, y), out[0], and its
    // eight half-sample neighbours as motion refinement forms them, out[1 ... 8]
    // at the offsets (-1, -1), (0, -1), (1, -1), (-1, 0), (1, 0), (-1, 1),
    // (0, 1), (1, 1) in half samples. With avg(a, b) = (a + b + 1) >> 1 and p
    // the plane: an axial neighbour's sample is avg(p(x + i + dx, y + j + dy),
    // p(x + i, y + j)); a diagonal one's is the avg of the horizontal avgs of
    // its two rows, avg(avg(p(x + i + dx, y + j + dy), p(x + i, y + j + dy)),
    // avg(p(x + i + dx, y + j), p(x + i, y + j))). Rows y - 1 ... y + 16 and
    // columns x - 1 ... x + 16 must lie inside the plane.
    HalfSampleSads half_sample_sads;
    // 256 times the variance of a 16x16 block: sum(x^2) - floor(sum(x)^2 / 256).
    Variance block_variance;

    // --- Fixed-point 8x8 DCT (a flat block of value a has DC 8a).
    ForwardDct16 fdct_s16;  // residual samples to coefficients
    ForwardDct8 fdct_s8;    // intra samples minus 128, as signed bytes, to coefficients
    InverseDct16 idct_s16;  // coefficients to residual samples
    InverseDct8 idct_s8;    // coefficients to intra samples saturated to -128 ... 127

    // --- Quantization and inverse quantization with saturation and mismatch control.
    // Intra: level 0 is the intra DC at the given precision.
    QuantizeIntra quantize_intra;
    // Non-intra: flag = -1 when all 64 levels are 0, else 0.
    QuantizeNonIntra quantize_non_intra;
    DequantizeIntra dequantize_intra;
    DequantizeNonIntra dequantize_non_intra;
    // --- Rate-distortion level choice.
    // The per-coefficient terms of the -hq intra cost floor (coding/trellis.h)
    // over the AC positions 1 ... 63 whose level L is not 0. With c the
    // coefficient, r(m) the intra reconstruction of magnitude m with L's sign
    // (m * product / 16, saturated to 2047 or -2048), d(m) = (r(m) - 2c) r(m)
    // and, in float32, x(m) = float(d(m)) + lambda * float(level_bits[min(m, 41)]),
    // the option taken is the first in the order 0, |L|, |L| - 1 (the last only
    // for |L| > 1) whose x is lower than those before it; `sums` receives the
    // chosen options' d and level_bits, summed exactly (0 for the option 0).
    // products: matrix entry * mquant, raster order, 0 ... 65535;
    // level_bits[0 ... 47], [0] unused; coefficients any int16; lambda >= 0.
    IntraFloorTerms intra_floor_terms;
    // Whether every non-zero level L (intra: from position 1, the DC aside)
    // reconstructs strictly nearer its coefficient c than zero does and, for
    // |L| > 1, than L one step nearer zero: (c - r(L))^2 < c^2 and
    // < (c - r(L -+ 1))^2, with r the reconstruction before mismatch control
    // (intra: |L| * product / 16; non-intra: (2|L| + 1) * product / 32; L's
    // sign, saturated to 2047 or -2048). Then no other choice of the
    // rate-distortion level kinds has a distortion that low. products as for
    // intra_floor_terms; coefficients any int16.
    LevelsNearest levels_nearest;

    // --- Block scans over 64 words in raster order, any int16 values.
    // Bit k set when block[k] is not 0: which levels a block writer or a bit
    // count visits.
    BlockMask nonzero_raster_mask;
    // The sum of the 64 squares, exact (at most 64 * 2^30).
    BlockEnergy coefficient_energy;

    friend bool operator==(const DspKernels&, const DspKernels&) = default;
};

// The portable kernels, replaced entry by entry by the paths of each set in
// `features` (SSE2, then SSE3, then AVX2). Off x86-64 only the portable
// kernels exist, whatever `features` says.
DspKernels make_dsp_kernels(CpuFeatures features);

// The portable reference alone.
inline DspKernels portable_dsp_kernels() {
    return make_dsp_kernels({});
}

// A table as one instruction set leaves it, for the path checker and the
// benchmarks: `kernels` has the set and every set installed before it,
// `previous` only those before (an entry that differs is the set's own path).
struct KernelSet {
    std::string_view name;  // "portable", "sse2", "sse3", "avx2"
    DspKernels kernels;
    DspKernels previous;

    template <class Entry>
    bool installs(Entry DspKernels::*entry) const {
        return kernels.*entry != previous.*entry;
    }
};

// The portable table (which installs every entry), then one table per SIMD set
// in `present` that has paths, in installation order.
std::vector<KernelSet> kernel_sets(CpuFeatures present);

}  // namespace vomex
