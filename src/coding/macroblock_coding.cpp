#include "coding/macroblock_coding.h"

#include <cstring>

#include "coding/trellis.h"

namespace vomex {

namespace {

// Where block b (0 ... 5: Y0, Y1, Y2, Y3, Cb, Cr) of the macroblock at (x, y) lies.
struct BlockPlace {
    int component;
    int x;
    int y;
    int pitch;
};

BlockPlace block_place(const MacroblockPlanes& planes, int b, int x, int y) {
    if (b < 4) return {0, x + 8 * (b & 1), y + 8 * (b >> 1), planes.luma_pitch};
    return {b - 3, x / 2, y / 2, planes.chroma_pitch};
}

int mquant_of(int row_quant) {
    return kNonLinearQuantiserScale[static_cast<std::size_t>(row_quant)];
}

// Source samples to intra levels: level shift, forward DCT, quantization.
void quantize_intra_block(const MacroblockPlanes& planes, const std::uint8_t* source, int pitch,
                          int bx, int by, int dc_precision, int mquant, std::int16_t* levels) {
    const DspKernels& k = *planes.kernels;
    alignas(16) std::uint8_t samples[64];
    alignas(16) std::int16_t coefficients[64];
    k.fetch_block_8x8(source, samples, bx, by, pitch);
    // Modulo 256, s - 128 as a byte is exactly the signed sample s - 128.
    k.subtract_byte_constant(samples, 128, 64);
    k.fdct_s8(reinterpret_cast<const std::int8_t*>(samples), coefficients);
    k.quantize_intra(*planes.quant_tables, coefficients, levels, dc_precision, mquant);
    if (planes.trellis) {
        choose_intra_levels({*planes.quant_tables, *planes.scan, mquant}, planes.intra_vlc_format,
                            dc_precision, trellis_lambda(mquant, true), coefficients, levels);
    }
}

// Intra levels back to samples, as a decoder sees them.
void reconstruct_intra_block(const MacroblockPlanes& planes, const std::int16_t* levels,
                             int dc_precision, int mquant, std::uint8_t* out) {
    const DspKernels& k = *planes.kernels;
    alignas(16) std::int16_t coefficients[64];
    k.dequantize_intra(*planes.quant_tables, levels, coefficients, dc_precision, mquant);
    k.idct_s8(coefficients, reinterpret_cast<std::int8_t*>(out));
    k.add_byte_constant(out, 128, 64);
}

// Residual samples to non-intra levels; true when some level is not 0.
bool quantize_residual_block(const MacroblockPlanes& planes, const std::int16_t* residual,
                             int pitch, int bx, int by, int mquant, std::int16_t* levels) {
    const DspKernels& k = *planes.kernels;
    alignas(16) std::int16_t samples[64];
    k.fetch_words_8x8(residual, samples, bx, by, pitch);
    k.fdct_s16(samples, samples);
    int all_zero = 0;
    k.quantize_non_intra(*planes.quant_tables, samples, levels, mquant, all_zero);
    if (all_zero != 0 || !planes.trellis) return all_zero == 0;
    return choose_non_intra_levels({*planes.quant_tables, *planes.scan, mquant},
                                   trellis_lambda(mquant, false), samples, levels);
}

// Prediction plus the decoded residual of `levels` (or the prediction alone),
// saturated to bytes.
void reconstruct_inter_block(const MacroblockPlanes& planes, const std::int16_t* levels, bool coded,
                             const std::int16_t* prediction, int pitch, int bx, int by, int mquant,
                             std::uint8_t* out) {
    const DspKernels& k = *planes.kernels;
    alignas(16) std::int16_t predicted[64];
    k.fetch_words_8x8(prediction, predicted, bx, by, pitch);
    if (coded) {
        alignas(16) std::int16_t samples[64];
        k.dequantize_non_intra(*planes.quant_tables, levels, samples, mquant);
        k.idct_s16(samples, samples);
        k.add_words(samples, predicted, 64);
        k.pack_words_to_bytes(samples, out, 64);
    } else {
        k.pack_words_to_bytes(predicted, out, 64);
    }
}

void code_intra_blocks(const MacroblockPlanes& planes, RowCoding& row, const PictureRecord& picture,
                       MacroblockRecord& mb, int x, int y, int row_quant, bool reconstruct) {
    const int mquant = mquant_of(row_quant);
    mb.cbp = 63;
    for (int b = 0; b < 6; ++b) {
        const BlockPlace place = block_place(planes, b, x, y);
        std::int16_t* levels = row.blocks[static_cast<std::size_t>(b)].data();
        quantize_intra_block(planes, planes.source[static_cast<std::size_t>(place.component)],
                             place.pitch, place.x, place.y, picture.intra_dc_precision, mquant,
                             levels);
        if (reconstruct) {
            alignas(16) std::uint8_t samples[64];
            reconstruct_intra_block(planes, levels, picture.intra_dc_precision, mquant, samples);
            planes.kernels->store_block_8x8(
                planes.reconstructed[static_cast<std::size_t>(place.component)], samples, place.x,
                place.y, place.pitch);
        }
    }
}

void code_inter_blocks(const MacroblockPlanes& planes, RowCoding& row, MacroblockRecord& mb, int x,
                       int y, int row_quant, bool reconstruct) {
    const int mquant = mquant_of(row_quant);
    mb.cbp = 0;
    for (int b = 0; b < 6; ++b) {
        const BlockPlace place = block_place(planes, b, x, y);
        const auto c = static_cast<std::size_t>(place.component);
        std::int16_t* levels = row.blocks[static_cast<std::size_t>(b)].data();
        const bool coded = quantize_residual_block(planes, planes.prediction.residual[c],
                                                   place.pitch, place.x, place.y, mquant, levels);
        if (coded) mb.cbp = static_cast<std::int16_t>(mb.cbp | (32 >> b));
        if (reconstruct) {
            alignas(16) std::uint8_t samples[64];
            reconstruct_inter_block(planes, levels, coded, planes.prediction.prediction[c],
                                    place.pitch, place.x, place.y, mquant, samples);
            planes.kernels->store_block_8x8(planes.reconstructed[c], samples, place.x, place.y,
                                            place.pitch);
        }
    }
}

// The shared body of the P and B coders.
void code_predicted_macroblock(const MacroblockPlanes& planes, RowCoding& row,
                               PictureRecord& picture, int d, int x, int y, int row_quant,
                               bool intra_test, int bias, bool reconstruct) {
    MacroblockRecord& mb = picture.macroblock(d);
    if (intra_test) {
        mb.coding_mode = CodingMode::undecided;
        if (picture.force_intra) {
            // The test's outcome would be overridden anyway.
            mb.intra_chosen = true;
        } else {
            const CentreBlockSads sads = centre_block_sads(planes, picture, x, y, row_quant);
            mb.intra_chosen = intra_beats_prediction(sads.motion_compensated, sads.intra, bias);
        }
        if (mb.intra_chosen) mb.coding_mode = CodingMode::intra;
    }
    if (mb.intra_chosen || mb.coding_mode == CodingMode::intra) {
        code_intra_blocks(planes, row, picture, mb, x, y, row_quant, reconstruct);
        mb.coding_mode = CodingMode::intra;
        ++row.counts.intra;
        return;
    }
    code_inter_blocks(planes, row, mb, x, y, row_quant, reconstruct);
    if (mb.cbp == 0) {
        mb.coding_mode = CodingMode::not_coded;
        ++row.counts.not_coded;
    } else {
        mb.coding_mode = CodingMode::inter_coded;
        ++row.counts.inter_coded;
    }
}

}  // namespace

MacroblockPlanes locate_macroblock_planes(const CodingContext& context,
                                          const PictureRecord& picture,
                                          const PredictionPlanes& prediction) {
    MacroblockPlanes planes;
    planes.kernels = &context.kernels;
    planes.quant_tables = &context.quant_tables;
    planes.source = {context.source.y + picture.plane_offset_y,
                     context.source.cb + picture.plane_offset_cb,
                     context.source.cr + picture.plane_offset_cr};
    if (context.reconstructed.y != nullptr) {
        planes.reconstructed = {context.reconstructed.y + picture.plane_offset_y,
                                context.reconstructed.cb + picture.plane_offset_cb,
                                context.reconstructed.cr + picture.plane_offset_cr};
    }
    planes.prediction = prediction;
    planes.luma_pitch = context.settings.width;
    planes.chroma_pitch = context.settings.chroma_width;
    planes.trellis = context.settings.quality_tools;
    planes.scan = &scan_order(picture.alternate_scan);
    planes.intra_vlc_format = picture.intra_vlc_format;
    return planes;
}

CentreBlockSads centre_block_sads(const MacroblockPlanes& planes, const PictureRecord& picture,
                                  int x, int y, int row_quant) {
    const int mquant = mquant_of(row_quant);
    const int cx = x + 4;
    const int cy = y + 4;
    alignas(16) std::uint8_t source[64];
    planes.kernels->fetch_block_8x8(planes.source[0], source, cx, cy, planes.luma_pitch);

    alignas(16) std::int16_t levels[64];
    alignas(16) std::uint8_t intra[64];
    quantize_intra_block(planes, planes.source[0], planes.luma_pitch, cx, cy,
                         picture.intra_dc_precision, mquant, levels);
    reconstruct_intra_block(planes, levels, picture.intra_dc_precision, mquant, intra);

    // The test always runs the inverse path, even for an all-zero block (whose
    // mismatch control leaves one odd coefficient).
    alignas(16) std::uint8_t predicted[64];
    quantize_residual_block(planes, planes.prediction.residual[0], planes.luma_pitch, cx, cy,
                            mquant, levels);
    reconstruct_inter_block(planes, levels, true, planes.prediction.prediction[0],
                            planes.luma_pitch, cx, cy, mquant, predicted);

    CentreBlockSads sads;
    planes.kernels->sad_block_8x8(source, intra, sads.intra);
    planes.kernels->sad_block_8x8(source, predicted, sads.motion_compensated);
    return sads;
}

void code_i_macroblock(const MacroblockPlanes& planes, RowCoding& row, PictureRecord& picture,
                       int d, int x, int y, int row_quant) {
    code_intra_blocks(planes, row, picture, picture.macroblock(d), x, y, row_quant, true);
}

void code_p_macroblock(const MacroblockPlanes& planes, RowCoding& row, PictureRecord& picture,
                       int d, int x, int y, int row_quant, bool intra_test) {
    code_predicted_macroblock(planes, row, picture, d, x, y, row_quant, intra_test, kIntraBiasP,
                              true);
}

void code_b_macroblock(const MacroblockPlanes& planes, RowCoding& row, PictureRecord& picture,
                       int d, int x, int y, int row_quant, bool intra_test) {
    code_predicted_macroblock(planes, row, picture, d, x, y, row_quant, intra_test, kIntraBiasB,
                              false);
}

}  // namespace vomex
