#include "coding/macroblock_coding.h"

#include <cstring>
#include <limits>

#include "coding/mode_decision.h"
#include "coding/rate_distortion.h"
#include "coding/trellis.h"

namespace vomex {

namespace {

// Where block b (0 ... 5: Y0, Y1, Y2, Y3, Cb, Cr) of the macroblock at (x, y)
// lies: at (x, y) with `pitch` from its component's plane moved on by
// `offset` samples. With field DCT a luma block takes every other line of the
// macroblock, from its first (Y0, Y1) or second (Y2, Y3): rows of twice the
// pitch from the plane, or from the line below it.
struct BlockPlace {
    int component;
    int x;
    int y;
    int pitch;
    int offset = 0;

    template <class Sample>
    Sample* in(const std::array<Sample*, 3>& planes) const {
        return planes[static_cast<std::size_t>(component)] + offset;
    }
};

BlockPlace block_place(const MacroblockPlanes& planes, int b, int x, int y) {
    if (b >= 4) return {b - 3, x / 2, y / 2, planes.chroma_pitch};
    if (planes.field_dct)
        return {0, x + 8 * (b & 1), y / 2, 2 * planes.luma_pitch, (b >> 1) * planes.luma_pitch};
    return {0, x + 8 * (b & 1), y + 8 * (b >> 1), planes.luma_pitch};
}

int mquant_of(int row_quant) {
    return kNonLinearQuantiserScale[static_cast<std::size_t>(row_quant)];
}

// Source samples to the plain quantizer's intra levels: level shift, forward
// DCT, quantization. The coefficients are kept for the trellis.
void transform_intra_block(const MacroblockPlanes& planes, const std::uint8_t* source, int pitch,
                           int bx, int by, int dc_precision, int mquant, std::int16_t* coefficients,
                           std::int16_t* levels) {
    const DspKernels& k = *planes.kernels;
    alignas(16) std::uint8_t samples[64];
    k.fetch_block_8x8(source, samples, bx, by, pitch);
    // Modulo 256, s - 128 as a byte is exactly the signed sample s - 128.
    k.subtract_byte_constant(samples, 128, 64);
    k.fdct_s8(reinterpret_cast<const std::int8_t*>(samples), coefficients);
    k.quantize_intra(*planes.quant_tables, coefficients, levels, dc_precision, mquant);
}

// The AC bits (end of block included) of the intra levels the picture codes:
// under -hq the trellis's in place of the plain ones.
int choose_and_count_intra_levels(const MacroblockPlanes& planes, int dc_precision, int mquant,
                                  const std::int16_t* coefficients, std::int16_t* levels) {
    if (!planes.trellis)
        return intra_ac_bits(*planes.kernels, levels, *planes.scan, planes.intra_vlc_format);
    return choose_intra_levels(
        *planes.kernels, {*planes.quant_tables, *planes.scan, mquant}, planes.intra_vlc_format,
        dc_precision, trellis_lambda(mquant, true, planes.lambda_scale), coefficients, levels);
}

// -hq: the trellis's levels in place of the plain ones.
void choose_intra_block_levels(const MacroblockPlanes& planes, int dc_precision, int mquant,
                               const std::int16_t* coefficients, std::int16_t* levels) {
    if (planes.trellis)
        choose_and_count_intra_levels(planes, dc_precision, mquant, coefficients, levels);
}

// Source samples to the intra levels the picture codes.
void quantize_intra_block(const MacroblockPlanes& planes, const std::uint8_t* source, int pitch,
                          int bx, int by, int dc_precision, int mquant, std::int16_t* levels) {
    alignas(16) std::int16_t coefficients[64];
    transform_intra_block(planes, source, pitch, bx, by, dc_precision, mquant, coefficients,
                          levels);
    choose_intra_block_levels(planes, dc_precision, mquant, coefficients, levels);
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
    return choose_non_intra_levels(k, {*planes.quant_tables, *planes.scan, mquant},
                                   trellis_lambda(mquant, false, planes.lambda_scale), samples,
                                   levels);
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
        quantize_intra_block(planes, place.in(planes.source), place.pitch, place.x, place.y,
                             picture.intra_dc_precision, mquant, levels);
        if (reconstruct) {
            alignas(16) std::uint8_t samples[64];
            reconstruct_intra_block(planes, levels, picture.intra_dc_precision, mquant, samples);
            planes.kernels->store_block_8x8(place.in(planes.reconstructed), samples, place.x,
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
        std::int16_t* levels = row.blocks[static_cast<std::size_t>(b)].data();
        const bool coded = quantize_residual_block(planes, place.in(planes.prediction.residual),
                                                   place.pitch, place.x, place.y, mquant, levels);
        if (coded) mb.cbp = static_cast<std::int16_t>(mb.cbp | (32 >> b));
        if (reconstruct) {
            alignas(16) std::uint8_t samples[64];
            reconstruct_inter_block(planes, levels, coded, place.in(planes.prediction.prediction),
                                    place.pitch, place.x, place.y, mquant, samples);
            planes.kernels->store_block_8x8(place.in(planes.reconstructed), samples, place.x,
                                            place.y, place.pitch);
        }
    }
}

// Six 8x8 blocks of samples (Y0 ... Y3, Cb, Cr): source, prediction or decoded.
using SampleBlocks = std::array<std::array<std::uint8_t, 64>, 6>;

// The macroblock's six source blocks.
void fetch_source_blocks(const MacroblockPlanes& planes, int x, int y, SampleBlocks& source) {
    for (int b = 0; b < 6; ++b) {
        const BlockPlace place = block_place(planes, b, x, y);
        planes.kernels->fetch_block_8x8(place.in(planes.source),
                                        source[static_cast<std::size_t>(b)].data(), place.x,
                                        place.y, place.pitch);
    }
}

std::int64_t block_sse(const DspKernels& k, const std::array<std::uint8_t, 64>& source,
                       const std::array<std::uint8_t, 64>& decoded) {
    std::int32_t sse = 0;
    k.sse_block_8x8(source.data(), decoded.data(), sse);
    return sse;
}

// The prediction alone as the decoder shows it, block by block.
void fetch_predicted_blocks(const MacroblockPlanes& planes, int x, int y, SampleBlocks& predicted) {
    for (int b = 0; b < 6; ++b) {
        const BlockPlace place = block_place(planes, b, x, y);
        planes.kernels->fetch_block_8x8(place.in(planes.prediction.samples),
                                        predicted[static_cast<std::size_t>(b)].data(), place.x,
                                        place.y, place.pitch);
    }
}

// The residual's blocks, each kept only where its levels pay against the
// prediction alone, into the row's blocks and mb.cbp; `decoded` receives what
// the decoder shows, `prediction_distortion` the distortion of the prediction
// alone. Returns the blocks' distortion and bits.
RdCost rd_residual_blocks(const MacroblockPlanes& planes, RowCoding& row,
                          const PictureRecord& picture, MacroblockRecord& mb, int x, int y,
                          int mquant, const SampleBlocks& source, const SampleBlocks& predicted,
                          SampleBlocks& decoded, std::int64_t& prediction_distortion) {
    const double lambda = sse_lambda(mquant, planes.lambda_scale);
    const ScanOrder& scan = scan_order(picture.alternate_scan);
    RdCost cost;
    mb.cbp = 0;
    prediction_distortion = 0;
    for (int b = 0; b < 6; ++b) {
        const auto i = static_cast<std::size_t>(b);
        const BlockPlace place = block_place(planes, b, x, y);
        CoefficientBlock& levels = row.blocks[i];
        const std::int64_t sse_predicted = block_sse(*planes.kernels, source[i], predicted[i]);
        prediction_distortion += sse_predicted;
        decoded[i] = predicted[i];
        if (!quantize_residual_block(planes, place.in(planes.prediction.residual), place.pitch,
                                     place.x, place.y, mquant, levels.data())) {
            cost.distortion += sse_predicted;
            continue;
        }
        alignas(16) std::array<std::uint8_t, 64> coded;
        reconstruct_inter_block(planes, levels.data(), true, place.in(planes.prediction.prediction),
                                place.pitch, place.x, place.y, mquant, coded.data());
        const std::int64_t sse_coded = block_sse(*planes.kernels, source[i], coded);
        const int bits = non_intra_block_bits(*planes.kernels, levels.data(), scan);
        if (block_pays(sse_coded, sse_predicted, bits, lambda)) {
            mb.cbp = static_cast<std::int16_t>(mb.cbp | (32 >> b));
            decoded[i] = coded;
            cost += {sse_coded, bits};
        } else {
            levels.fill(0);
            cost.distortion += sse_predicted;
        }
    }
    return cost;
}

// The macroblock coded with its prediction: the residual blocks that pay, or
// none at all when the prediction alone costs less. Levels go to the row's
// blocks, the pattern to mb.cbp, what the decoder shows to `decoded`.
RdCost rd_inter_macroblock(const MacroblockPlanes& planes, RowCoding& row,
                           const PictureRecord& picture, MacroblockRecord& mb, int x, int y,
                           int mquant, bool skippable, const SampleBlocks& source,
                           SampleBlocks& decoded) {
    SampleBlocks predicted;
    fetch_predicted_blocks(planes, x, y, predicted);
    std::int64_t prediction_distortion = 0;
    RdCost coded = rd_residual_blocks(planes, row, picture, mb, x, y, mquant, source, predicted,
                                      decoded, prediction_distortion);
    if (mb.cbp == 0) {
        coded.bits += inter_side_bits(row, picture, mb, 0, skippable);
        return coded;
    }
    coded.bits += inter_side_bits(row, picture, mb, mb.cbp, skippable);
    const RdCost not_coded{prediction_distortion, inter_side_bits(row, picture, mb, 0, skippable)};
    const double lambda = sse_lambda(mquant, planes.lambda_scale);
    if (rd_cost(coded, lambda) < rd_cost(not_coded, lambda)) return coded;

    for (CoefficientBlock& levels : row.blocks) levels.fill(0);
    decoded = predicted;
    mb.cbp = 0;
    return not_coded;
}

// The macroblock coded intra: its six blocks' levels and what the decoder
// shows of them, with their distortion; the bits are counted only on demand.
struct IntraCandidate {
    std::array<CoefficientBlock, 6> levels;
    SampleBlocks decoded;
    RdCost cost;
};

// The six intra blocks before their levels are chosen: the coefficients, the
// plain levels (into `levels`), and the least cost blocks b ... 5 can reach
// whatever levels the trellis picks (at_least_from[b]; [6] is 0).
struct PlainIntraBlocks {
    alignas(16) std::array<CoefficientBlock, 6> coefficients;
    std::array<double, 7> at_least_from{};
};

// False as soon as the blocks so far, with the fewest bits of those to come,
// cannot cost less than `give_up_at`: the rest are then left untransformed.
bool transform_intra_candidate(const MacroblockPlanes& planes, const RowCoding& row,
                               const PictureRecord& picture, int x, int y, int mquant,
                               double lambda, double give_up_at,
                               std::array<CoefficientBlock, 6>& levels, PlainIntraBlocks& plain) {
    DcPredictors predictors = row.dc_predictors;
    double so_far = lambda * mb_type_bits(picture.picture_type, kMbTypeIntra);
    for (int b = 0; b < 6; ++b) {
        const auto i = static_cast<std::size_t>(b);
        const BlockPlace place = block_place(planes, b, x, y);
        transform_intra_block(planes, place.in(planes.source), place.pitch, place.x, place.y,
                              picture.intra_dc_precision, mquant, plain.coefficients[i].data(),
                              levels[i].data());
        plain.at_least_from[i] =
            lambda * intra_dc_bits(levels[i][0], b + 1, predictors) +
            intra_levels_cost_floor(*planes.kernels, {*planes.quant_tables, *planes.scan, mquant},
                                    picture.intra_vlc_format, picture.intra_dc_precision, lambda,
                                    plain.coefficients[i].data(), levels[i].data());
        so_far += plain.at_least_from[i];
        if (so_far + lambda * intra_blocks_min_bits(b + 2, picture.intra_vlc_format) >= give_up_at)
            return false;
    }
    for (int b = 5; b >= 0; --b)
        plain.at_least_from[static_cast<std::size_t>(b)] +=
            plain.at_least_from[static_cast<std::size_t>(b + 1)];
    return true;
}

// Quantizes, reconstructs and counts the six blocks into `intra` (the DC
// differentials against the row's predictors); gives up (false) as soon as the
// cost so far, with the least the blocks still to come can cost, reaches
// `give_up_at`, since intra can then no longer win. The plain levels bound
// every block's cost before its trellis runs, which settles most losing
// candidates without one (on book576 at 5000 kbit/s, 82 % of them, halving
// the candidates' trellis runs); the rest are counted block by block as they
// are formed. The bound counts squared coefficient errors, to which a
// decoder's rounding of samples adds on average: it lay above the real cost
// for 0.14 % of the winning candidates there.
bool form_intra_candidate(const MacroblockPlanes& planes, const RowCoding& row,
                          const PictureRecord& picture, int x, int y, int mquant,
                          const SampleBlocks& source, double give_up_at, IntraCandidate& intra) {
    const double lambda = sse_lambda(mquant, planes.lambda_scale);
    PlainIntraBlocks plain;
    if (!transform_intra_candidate(planes, row, picture, x, y, mquant, lambda, give_up_at,
                                   intra.levels, plain))
        return false;
    intra.cost = {0, mb_type_bits(picture.picture_type, kMbTypeIntra)};
    DcPredictors predictors = row.dc_predictors;
    for (int b = 0; b < 6; ++b) {
        const auto i = static_cast<std::size_t>(b);
        intra.cost.bits +=
            intra_dc_bits(intra.levels[i][0], b + 1, predictors) +
            choose_and_count_intra_levels(planes, picture.intra_dc_precision, mquant,
                                          plain.coefficients[i].data(), intra.levels[i].data());
        const double still_to_come = plain.at_least_from[i + 1];
        // The bits alone often settle it, before the block is reconstructed.
        if (rd_cost(intra.cost, lambda) + still_to_come >= give_up_at) return false;
        reconstruct_intra_block(planes, intra.levels[i].data(), picture.intra_dc_precision, mquant,
                                intra.decoded[i].data());
        intra.cost.distortion += block_sse(*planes.kernels, source[i], intra.decoded[i]);
        if (rd_cost(intra.cost, lambda) + still_to_come >= give_up_at) return false;
    }
    return true;
}

// Whether intra coding beats the inter candidate of cost `inter`. The intra
// candidate is formed and counted only as far as it could still win.
bool intra_wins(const MacroblockPlanes& planes, RowCoding& row, const PictureRecord& picture, int x,
                int y, int mquant, const SampleBlocks& source, const RdCost& inter,
                IntraCandidate& intra) {
    const double lambda = sse_lambda(mquant, planes.lambda_scale);
    const double inter_cost = rd_cost(inter, lambda);
    const int fewest_bits =
        intra_macroblock_min_bits(picture.picture_type, picture.intra_vlc_format);
    return rd_cost({0, fewest_bits}, lambda) < inter_cost &&
           form_intra_candidate(planes, row, picture, x, y, mquant, source, inter_cost, intra);
}

// coding_mode and the row's count of a macroblock whose levels are decided.
void settle_coding_mode(RowCoding& row, MacroblockRecord& mb, bool intra) {
    if (intra) {
        mb.coding_mode = CodingMode::intra;
        ++row.counts.intra;
    } else if (mb.cbp == 0) {
        mb.coding_mode = CodingMode::not_coded;
        ++row.counts.not_coded;
    } else {
        mb.coding_mode = CodingMode::inter_coded;
        ++row.counts.inter_coded;
    }
}

// One way the -hq coder may code a P- or B-macroblock: its levels, what a
// decoder shows of it and its cost.
struct RdChoice {
    std::array<CoefficientBlock, 6> levels;
    SampleBlocks decoded;
    RdCost cost;
    std::int16_t cbp = 0;
    bool intra = false;
};

// The way of the lowest J with the blocks where `planes` puts them: intra,
// with its prediction and the blocks that pay, or with its prediction alone.
RdChoice choose_rate_distortion(const MacroblockPlanes& planes, RowCoding& row,
                                const PictureRecord& picture, MacroblockRecord& mb, int x, int y,
                                int mquant, bool skippable) {
    SampleBlocks source;
    fetch_source_blocks(planes, x, y, source);
    RdChoice choice;
    IntraCandidate intra;
    // Without a direction a B-macroblock has no prediction it could code.
    const bool predicted =
        picture.picture_type != PictureType::B || mb.uses_forward || mb.uses_backward;
    choice.intra = true;
    if (picture.force_intra || !predicted) {
        // Intra without a rival: nothing to give up for.
        constexpr double kNoRival = std::numeric_limits<double>::infinity();
        form_intra_candidate(planes, row, picture, x, y, mquant, source, kNoRival, intra);
    } else {
        choice.cost = rd_inter_macroblock(planes, row, picture, mb, x, y, mquant, skippable, source,
                                          choice.decoded);
        choice.intra = intra_wins(planes, row, picture, x, y, mquant, source, choice.cost, intra);
    }
    if (choice.intra) {
        choice.levels = intra.levels;
        choice.decoded = intra.decoded;
        choice.cost = intra.cost;
        choice.cbp = 63;
    } else {
        choice.levels = row.blocks;
        choice.cbp = mb.cbp;
    }
    return choice;
}

// -hq: the P or B macroblock coded the way of the lowest J and, in an
// interlaced frame picture, with the dct_type of the lower J.
void code_rate_distortion_macroblock(const MacroblockPlanes& planes, RowCoding& row,
                                     PictureRecord& picture, MacroblockRecord& mb, int x, int y,
                                     int row_quant, bool skippable, bool reconstruct) {
    const int mquant = mquant_of(row_quant);
    MacroblockPlanes chosen = planes;
    chosen.field_dct = false;
    RdChoice choice = choose_rate_distortion(chosen, row, picture, mb, x, y, mquant, skippable);
    if (planes.dct_type_decision) {
        MacroblockPlanes field = planes;
        field.field_dct = true;
        RdChoice field_choice =
            choose_rate_distortion(field, row, picture, mb, x, y, mquant, skippable);
        const double lambda = sse_lambda(mquant, planes.lambda_scale);
        // A macroblock without coded blocks sends no dct_type: frame it stays.
        if (field_choice.cbp != 0 &&
            rd_cost(field_choice.cost, lambda) < rd_cost(choice.cost, lambda)) {
            choice = field_choice;
            chosen = field;
        }
    }
    row.blocks = choice.levels;
    mb.cbp = choice.cbp;
    mb.intra_chosen = choice.intra;
    mb.field_dct = chosen.field_dct;
    if (reconstruct) {
        for (int b = 0; b < 6; ++b) {
            const BlockPlace place = block_place(chosen, b, x, y);
            planes.kernels->store_block_8x8(place.in(chosen.reconstructed),
                                            choice.decoded[static_cast<std::size_t>(b)].data(),
                                            place.x, place.y, place.pitch);
        }
    }
    settle_coding_mode(row, mb, choice.intra);
}

// The shared body of the P and B coders.
void code_predicted_macroblock(const MacroblockPlanes& planes, RowCoding& row,
                               PictureRecord& picture, int d, int x, int y, int row_quant,
                               MacroblockDecision decision, int bias, bool reconstruct) {
    MacroblockRecord& mb = picture.macroblock(d);
    mb.field_dct = false;
    if (decision.intra == IntraDecision::rate_distortion) {
        code_rate_distortion_macroblock(planes, row, picture, mb, x, y, row_quant,
                                        decision.skippable, reconstruct);
        return;
    }
    if (decision.intra == IntraDecision::sad_test) {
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
    const bool intra = mb.intra_chosen || mb.coding_mode == CodingMode::intra;
    if (intra)
        code_intra_blocks(planes, row, picture, mb, x, y, row_quant, reconstruct);
    else
        code_inter_blocks(planes, row, mb, x, y, row_quant, reconstruct);
    settle_coding_mode(row, mb, intra);
}

}  // namespace

int inter_side_bits(RowCoding& row, const PictureRecord& picture, const MacroblockRecord& mb,
                    int cbp, bool skippable) {
    if (cbp == 0 && skippable) return 0;
    const int mb_type = inter_mb_type(picture.picture_type, mb, cbp);
    int bits = mb_type_bits(picture.picture_type, mb_type) + (cbp != 0 ? cbp_bits(cbp) : 0);
    if ((mb_type & (kMbTypeForward | kMbTypeBackward)) != 0) {
        // A P-macroblock without a vector sends the zero vector when not coded.
        MacroblockRecord sent = mb;
        sent.uses_forward = (mb_type & kMbTypeForward) != 0;
        bits += vector_bits(row.scratch, row.vector_predictors, picture, sent);
    }
    return bits;
}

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
    // Pass 1 of a two-pass job (the one with a statistics file) only measures
    // sizes for the rate control and stores decisions that pass 2 takes again
    // at its own quantiser, levels included, so it quantises plainly. Measured
    // on book576 at 3000 kbit/s: a quarter less -hq CPU, BD-PSNR within a few
    // hundredths of a dB. The macroblock decisions stay in pass 1: without
    // them its sizes mislead the rate control (-0.19 dB BD-PSNR on book576).
    planes.trellis = context.settings.quality_tools && context.statistics == nullptr;
    planes.scan = &scan_order(picture.alternate_scan);
    planes.intra_vlc_format = picture.intra_vlc_format;
    planes.lambda_scale = context.lambda_scale;
    planes.dct_type_decision = context.settings.quality_tools &&
                               !frame_pred_frame_dct(context.settings) &&
                               picture.picture_structure == kPictureStructureFrame;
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
    picture.macroblock(d).field_dct = false;
    code_intra_blocks(planes, row, picture, picture.macroblock(d), x, y, row_quant, true);
}

void code_p_macroblock(const MacroblockPlanes& planes, RowCoding& row, PictureRecord& picture,
                       int d, int x, int y, int row_quant, MacroblockDecision decision) {
    code_predicted_macroblock(planes, row, picture, d, x, y, row_quant, decision, kIntraBiasP,
                              true);
}

void code_b_macroblock(const MacroblockPlanes& planes, RowCoding& row, PictureRecord& picture,
                       int d, int x, int y, int row_quant, MacroblockDecision decision) {
    code_predicted_macroblock(planes, row, picture, d, x, y, row_quant, decision, kIntraBiasB,
                              planes.reconstructed[0] != nullptr);
}

}  // namespace vomex
