// Rate-distortion choice of a block's quantized levels (-hq): starting from
// the plain quantizer's levels, each non-zero level may stay, move one step
// toward zero or become zero; a dynamic programme over the scan positions
// picks the levels that minimise D + lambda * R.
//
// D is the squared error of the coefficients as a decoder reconstructs them,
// saturation included; the transform is orthonormal, so it is the block's
// squared error in samples. R is the exact bits of the run-level codes,
// escapes and end of block the block writers put out, plus the side bits of a
// coded non-intra block. The programme leaves out mismatch control (one
// coefficient moves by 1); the result is checked against the plain levels with
// it, so the chosen levels never cost more than the plain ones.
//
// Pure functions of their arguments: safe on any thread.
#pragma once

#include <cstdint>

#include "coding/rate_distortion.h"
#include "coding/scan_tables.h"
#include "dsp/kernels.h"
#include "dsp/quant_tables.h"

namespace vomex {

// The trellis's weight on the shared sse_lambda for intra blocks: their
// errors stay in every picture predicted from them, so their distortion is
// worth more bits (on CQ curves 0.5 paid best among 0.25, 0.5 and 1).
inline constexpr double kIntraTrellisLambdaScale = 0.5;

inline double trellis_lambda(int mquant, bool intra, float lambda_scale) {
    return (intra ? kIntraTrellisLambdaScale : 1.0) * sse_lambda(mquant, lambda_scale);
}

// The bits a coded non-intra block costs beyond its own codes, on average:
// its share of the coded_block_pattern, and of the macroblock type, vectors
// and address that a macroblock without coded blocks saves (not coded or
// skipped). Charged to every coded non-intra block. On CQ curves of two
// clips 0, 3, 6 and 10 bits saved 5.1, 7.4, 8.0 and 8.3 % and 2.8, 3.9, 4.5
// and 4.2 % of the rate; with rate-distortion macroblock decisions, which
// weigh these bits exactly, the value matters far less.
inline constexpr int kCodedBlockSideBits = 6;

// How a block is quantized: the picture's tables and scan, and mquant
// (1 ... 112, a value of the non-linear scale).
struct BlockQuantization {
    const QuantTables& tables;
    const ScanOrder& scan;
    int mquant;
};

// Distortion in squared coefficient (= sample) errors, rate in bits: those
// the block writer puts out, and the side bits charged for coding the block.
struct BlockRdCost {
    std::int64_t distortion = 0;
    int bits = 0;
    int side_bits = 0;
    double cost(double lambda) const {
        return static_cast<double>(distortion) + lambda * (bits + side_bits);
    }
};

// Coefficients and levels are 64 values in raster order; `levels` holds the
// plain quantizer's levels on entry and the chosen ones on return.

// Non-intra blocks run the programme from this mquant up. Below it a residual
// block holds many small levels: the programme over them was the dearest part
// of a high-rate -hq encode (book576 at 5000 kbit/s takes 30 % less CPU time
// without it) and paid little (two-pass on three 720-pixel clips at 800 ...
// 5000 kbit/s: 0.00 ... 0.07 dB PSNR-Y), so the plain levels stay. Where a bit
// is worth next to nothing (a picture wanted finer than the quantizer floor)
// each level still goes to its least error: at the floor those levels are what
// lets a clean picture take the bits its target offers.
inline constexpr int kNonIntraProgrammeLeastMquant = 3;

// A non-intra block. Returns whether any level is non-zero; a block without
// levels is not coded at all (its coded_block_pattern bit stays clear).
bool choose_non_intra_levels(const DspKernels& kernels, const BlockQuantization& quantization,
                             double lambda, const std::int16_t* coefficients, std::int16_t* levels);

// An intra block; its DC level stays as quantized, only the AC levels change.
// Returns the AC bits of the levels chosen, end of block included (those of
// intra_ac_bits).
int choose_intra_levels(const DspKernels& kernels, const BlockQuantization& quantization,
                        int intra_vlc_format, int dc_precision_code, double lambda,
                        const std::int16_t* coefficients, std::int16_t* levels);

// The least D + lambda R that choose_intra_levels can reach from the plain
// levels `levels`, in squared coefficient errors and AC bits (end of block
// included, the DC differential not): each AC level at its cheapest of zero,
// one step toward zero and as it is, a non-zero one priced at the fewest bits
// its magnitude takes at any run. Cheap against the programme itself, so a
// candidate that cannot win is known before it runs. It leaves out mismatch
// control, which moves one reconstruction by 1, and a decoder's rounding of
// samples, which adds error on average. The levels' options are weighed by
// the kernel table's intra_floor_terms in float32, eight at a time where the
// processor can: where two options nearly tie, either may be taken, which
// moves the floor by a rounding error at most.
double intra_levels_cost_floor(const DspKernels& kernels, const BlockQuantization& quantization,
                               int intra_vlc_format, int dc_precision_code, double lambda,
                               const std::int16_t* coefficients, const std::int16_t* levels);

// The exact cost of a non-intra block's levels: an all-zero block is not coded
// (no bits, the whole coefficient energy as distortion), any other one carries
// kCodedBlockSideBits.
BlockRdCost non_intra_block_cost(const DspKernels& kernels, const BlockQuantization& quantization,
                                 const std::int16_t* coefficients, const std::int16_t* levels);

// The exact cost of an intra block's levels; its bits are the AC codes and end
// of block (the DC differential depends on the neighbours, and stays fixed).
BlockRdCost intra_block_cost(const DspKernels& kernels, const BlockQuantization& quantization,
                             int intra_vlc_format, int dc_precision_code,
                             const std::int16_t* coefficients, const std::int16_t* levels);

}  // namespace vomex
