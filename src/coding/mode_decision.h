// Rate-distortion decisions of the quality tools (-hq) for P- and
// B-macroblocks: which blocks of a residual are worth their bits, whether the
// macroblock is coded at all, and whether intra coding beats the prediction.
// Every choice minimises J = D + lambda * R with D the sum of squared errors
// of 8-bit samples against the source, as the decoder will reconstruct them,
// R the bits the stream will carry and lambda = sse_lambda(mquant) of the
// macroblock's row.
//
// Block bits are counted from the writer's own code tables without writing
// (run_level_bits.h); vector bits come from the vector writer, put into a
// scratch buffer that the caller owns (one per row), so both are exact. All
// functions are pure apart from that scratch buffer and safe from any thread
// that owns its buffer.
#pragma once

#include <cstdint>

#include "coding/motion_vectors.h"
#include "coding/picture_records.h"
#include "coding/run_level_bits.h"
#include "coding/scan_tables.h"
#include "coding/vlc_writer.h"
#include "io/bit_writer.h"

namespace vomex {

// A candidate's distortion (sum of squared sample errors) and rate (bits).
struct RdCost {
    std::int64_t distortion = 0;
    std::int32_t bits = 0;

    RdCost& operator+=(const RdCost& other) {
        distortion += other.distortion;
        bits += other.bits;
        return *this;
    }
};

// J = D + lambda * R.
constexpr double rd_cost(const RdCost& cost, double lambda) {
    return static_cast<double>(cost.distortion) + lambda * cost.bits;
}

// Whether coding a block's levels pays against dropping them (the decoder
// then shows the prediction): strictly lower J, so equal costs save the bits.
constexpr bool block_pays(std::int64_t sse_coded, std::int64_t sse_dropped, int bits,
                          double lambda) {
    return rd_cost({sse_coded, bits}, lambda) < rd_cost({sse_dropped, 0}, lambda);
}

// Whether intra coding beats the best inter candidate; ties stay inter,
// which keeps the vector predictors running.
constexpr bool intra_pays(const RdCost& intra, const RdCost& inter, double lambda) {
    return rd_cost(intra, lambda) < rd_cost(inter, lambda);
}

// The macroblock_type a P- or B-macroblock coded with prediction gets for
// `cbp` and its directions; a P-macroblock with neither vector nor levels
// that cannot be skipped is sent with the zero vector (motion forward).
int inter_mb_type(PictureType type, const MacroblockRecord& mb, int cbp);

// Bits of the macroblock layer's fixed-length parts as the writers put them.
int mb_type_bits(PictureType type, int mb_type);
int cbp_bits(int cbp);  // 1 ... 63

// The fewest bits an intra macroblock can take: its type, then six blocks of
// the shortest DC size code and an end of block. Below lambda times this no
// intra candidate can win, so the caller need not form one.
int intra_macroblock_min_bits(PictureType type, int intra_vlc_format);

// The fewest bits intra blocks first_block ... 6 (1 ... 7; 7 gives 0) can
// take: the shortest DC size code and an end of block each.
int intra_blocks_min_bits(int first_block, int intra_vlc_format);

// Bits of the vectors of `mb` (its motion flags) against `predictors`, which
// are copied: the caller's stay as they are.
int vector_bits(BitBuffer& scratch, VectorPredictors predictors, const PictureRecord& picture,
                const MacroblockRecord& mb);

// Bits of the DC differential of an intra block (block_number 1 ... 6) with
// DC level dc_level against `predictors`, which take it as the writer's do.
int intra_dc_bits(std::int16_t dc_level, int block_number, DcPredictors& predictors);

// Bits of an intra block (block_number 1 ... 6) with its DC differential
// against `predictors`, which take its DC as the writer's do. Non-intra
// blocks are counted by non_intra_block_bits (run_level_bits.h).
int intra_block_bits(const DspKernels& kernels, BlockLevels levels, int block_number,
                     int intra_vlc_format, const ScanOrder& scan, DcPredictors& predictors);

}  // namespace vomex
