// Variable-length coding of the macroblock layer: address increment, macroblock
// type, coded block pattern and the coefficients of each block.
//
// Coefficient blocks hold 64 quantized levels in raster order (element 8·v + u);
// the block coders read them in the picture's scan order. Every code goes to the
// GopBuffer through put_bits.
#pragma once

#include <cstdint>
#include <span>

#include "coding/picture_records.h"
#include "coding/scan_tables.h"
#include "coding/vlc_tables.h"
#include "dsp/kernels.h"
#include "io/bit_writer.h"
#include "io/block_file.h"

namespace vomex {

using BlockLevels = std::span<const std::int16_t, 64>;

// Writes one table code on any bit channel (GopBuffer or BlockFile).
template <class Channel>
inline void put_code(Channel& channel, VlcCode code) {
    put_bits(channel, code.value, code.length);
}

// Intra DC predictors: the last DC level coded per component. 0 stands for
// mid-grey, because the DC levels come from level-shifted blocks. The picture
// encoders reset them at slice starts and after non-intra macroblocks.
struct DcPredictors {
    std::int32_t luminance = 0;
    std::int32_t cb = 0;
    std::int32_t cr = 0;
};

inline void reset_dc_predictors(DcPredictors& predictors) {
    predictors = DcPredictors{};
}

// The predictor of block_number 1 ... 6: blocks 1-4 share the luminance one.
inline std::int32_t& dc_predictor(DcPredictors& predictors, int block_number) {
    return block_number <= 4   ? predictors.luminance
           : block_number == 5 ? predictors.cb
                               : predictors.cr;
}

// macroblock_address_increment n >= 1; each 33 above 33 costs one macroblock_escape.
void put_mb_increment(GopBuffer& buffer, int n);

// The macroblock_type code of mb_type (sum of the kMb* flags) in the table of
// picture_type. The combination must have a code.
VlcCode mb_type_code(PictureType picture_type, int mb_type);

// Writes the macroblock_type code; when `stats` is given (pass 1 of a two-pass
// encode) the same code is copied to the statistics stream.
void put_mb_type(BitBuffer& buffer, PictureType picture_type, int mb_type,
                 BitBuffer* stats = nullptr);

// coded_block_pattern 1 ... 63 (cbp 0 has no code in 4:2:0 streams).
void put_cbp(GopBuffer& buffer, int cbp);

// An intra block: DC differential against the component's predictor (which
// then takes the block's DC), the AC run-level pairs, end of block.
// block_number 1 ... 4 for Y0 ... Y3, 5 for Cb, 6 for Cr. intra_vlc_format 1
// selects table one for the AC coefficients and its end-of-block code.
void put_intra_block(const DspKernels& kernels, GopBuffer& buffer, BlockLevels block,
                     int block_number, int intra_vlc_format, const ScanOrder& scan,
                     DcPredictors& predictors);

// The escape form of a coefficient: 000001, the run in 6 bits, the level v
// (-2047 ... 2047, not 0) in 12 bits two's complement. The block coders use it
// for every pair without a table code.
void put_dct_escape(GopBuffer& buffer, int run, int v);

// A non-intra block with at least one non-zero level, always with table zero.
void put_non_intra_block(const DspKernels& kernels, GopBuffer& buffer, BlockLevels block,
                         const ScanOrder& scan);

}  // namespace vomex
