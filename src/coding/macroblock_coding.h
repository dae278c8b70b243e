// Macroblock coding: the intra decision of P- and B-macroblocks (the designed
// test, or under -hq the rate-distortion choice that also drops blocks whose
// levels do not pay), the forward transform and quantization of the six
// blocks into the coding state's coefficient blocks, the coded block pattern,
// and the reconstruction of I- and P-macroblocks into the slot's
// reconstructed picture.
//
// Every macroblock is predicted and transformed as a frame; the prediction of
// the whole picture is ready before the first macroblock is coded.
#pragma once

#include <array>
#include <cstdint>

#include "coding/coding_context.h"
#include "coding/picture_records.h"
#include "coding/row_coding.h"
#include "coding/scan_tables.h"
#include "dsp/kernels.h"
#include "dsp/quant_tables.h"

namespace vomex {

// Weight of the motion-compensated distortion in the intra test, in tenths.
inline constexpr int kIntraBiasP = 21;
inline constexpr int kIntraBiasB = 30;
// A motion-compensated block this close to the source is never replaced by intra.
inline constexpr int kMinimumMcSad = 16;

// The planes one picture's macroblocks read and write, located for its slot.
struct MacroblockPlanes {
    const DspKernels* kernels = nullptr;
    const QuantTables* quant_tables = nullptr;
    std::array<const std::uint8_t*, 3> source{};   // Y, Cb, Cr of the current frame
    std::array<std::uint8_t*, 3> reconstructed{};  // the slot's reconstruction (I and P)
    PredictionPlanes prediction;                   // P and B
    int luma_pitch = 0;
    int chroma_pitch = 0;
    // -hq: levels chosen by rate and distortion (trellis.h), which needs the
    // picture's scan and intra table.
    bool trellis = false;
    const ScanOrder* scan = &kZigzagScan;
    int intra_vlc_format = 0;
    // The picture's -hq lambda scale (CodingContext::lambda_scale).
    float lambda_scale = 1.0f;
    // -hq, interlaced frame pictures: each coded P- or B-macroblock takes
    // frame or field DCT by rate and distortion.
    bool dct_type_decision = false;
    // Where the luma blocks lie while a macroblock is coded: field lines
    // when set (set by the coder as it tries each dct_type).
    bool field_dct = false;
};

MacroblockPlanes locate_macroblock_planes(const CodingContext& context,
                                          const PictureRecord& picture,
                                          const PredictionPlanes& prediction);

// The intra test's verdict for the centre block: intra when the
// motion-compensated SAD exceeds the minimum and, divided by bias / 10 and
// rounded, still exceeds the intra SAD.
constexpr bool intra_beats_prediction(int sad_mc, int sad_intra, int bias) {
    // round(sad_mc * 10 / bias) with halves away from zero, in integers.
    const int t = (20 * sad_mc + bias) / (2 * bias);
    return sad_mc > kMinimumMcSad && t > sad_intra;
}

// The SADs of the intra and of the motion-compensated reconstruction of the
// 8x8 luma block at (x + 4, y + 4), at the row's quantiser.
struct CentreBlockSads {
    std::int32_t intra = 0;
    std::int32_t motion_compensated = 0;
};
CentreBlockSads centre_block_sads(const MacroblockPlanes& planes, const PictureRecord& picture,
                                  int x, int y, int row_quant);

// Macroblock d (from 1) at luma position (x, y) of the row `row`, which
// receives its levels and counts it; row_quant is the row's
// quantiser_scale_code. The caller has cleared the coefficient blocks.
void code_i_macroblock(const MacroblockPlanes& planes, RowCoding& row, PictureRecord& picture,
                       int d, int x, int y, int row_quant);

// How a P- or B-macroblock chooses between intra and its prediction.
enum class IntraDecision {
    sad_test,         // the intra test on the centre block (pass 1, one-pass encodes)
    from_pass_one,    // pass 2: intra_chosen and coding_mode from the statistics stream
    rate_distortion,  // -hq: the lower J of intra and of the residual whose blocks pay
};

// The decisions' inputs from the picture encoder.
struct MacroblockDecision {
    IntraDecision intra = IntraDecision::sad_test;
    // rate_distortion only: the macroblock is skipped when it codes no levels
    // (its prediction is then free).
    bool skippable = false;
};

// -hq: the type, vector and pattern bits of P- or B-macroblock `mb` coded
// with its prediction and `cbp` against the row's vector predictors; 0 when a
// skippable macroblock has no levels, since it is then skipped. The address
// increment is not counted.
int inter_side_bits(RowCoding& row, const PictureRecord& picture, const MacroblockRecord& mb,
                    int cbp, bool skippable);

void code_p_macroblock(const MacroblockPlanes& planes, RowCoding& row, PictureRecord& picture,
                       int d, int x, int y, int row_quant, MacroblockDecision decision);
// Reconstructs the macroblock only where planes.reconstructed is given (-psnr).
void code_b_macroblock(const MacroblockPlanes& planes, RowCoding& row, PictureRecord& picture,
                       int d, int x, int y, int row_quant, MacroblockDecision decision);

}  // namespace vomex
