#include "coding/picture_encoder.h"

#include <cassert>
#include <span>

#include "coding/macroblock_coding.h"
#include "coding/motion_vectors.h"
#include "coding/row_quantisers.h"
#include "coding/stream_headers.h"
#include "coding/vlc_writer.h"

namespace vomex {

namespace {

// Steps shared by every picture type before the macroblock loop: counter,
// type, headers, statistics record and row quantisers.
void start_picture(CodingContext& context, PictureRecord& picture, int type, int slot,
                   float target_quant) {
    picture.picture_type = type;
    picture.intra_vlc_format = type == kPictureTypeI ? 1 : 0;

    PictureHeaderFields fields;
    fields.temporal_reference = context.temporal_reference;
    fields.picture_coding_type = type;
    fields.f_code = picture.f_code;
    fields.intra_vlc_format = picture.intra_vlc_format;
    write_picture_headers(context.gop, context.settings, fields);
    if (context.statistics != nullptr) context.statistics->write_picture_record(picture);

    const auto rows = static_cast<std::size_t>(context.settings.height / 16);
    const auto& activity = context.row_activity[static_cast<std::size_t>(slot - 1)];
    auto& row_quant = context.state.row_quant[static_cast<std::size_t>(type - 1)];
    choose_row_quantisers(target_quant, std::span(activity.data(), rows),
                          std::span(row_quant.data(), rows), context.errors);
}

// Walks the macroblocks in raster order, one slice per row. Code(d, x, y,
// quant) codes one macroblock and returns whether it was skipped; the loop
// writes the slice headers and clears the coefficient blocks.
template <class CodeMacroblock>
void macroblock_loop(CodingContext& context, PictureRecord& picture, int type,
                     CodeMacroblock&& code) {
    const int width = context.settings.width;
    const auto& row_quant = context.state.row_quant[static_cast<std::size_t>(type - 1)];
    int x = 0;
    int y = 0;
    for (int d = 1; d <= picture.mb_count; ++d) {
        const int row = y / 16;
        const int quant = row_quant[static_cast<std::size_t>(row)];
        if (x == 0) {
            write_slice_header(context.gop, row, quant);
            reset_dc_predictors(context.state.dc_predictors);
            if (type != kPictureTypeI) reset_vector_predictors(picture);
        }
        for (auto& block : context.state.blocks) block.fill(0);
        code(d, x, y, quant);
        x += 16;
        if (x == width) {
            x = 0;
            y += 16;
        }
    }
}

StatsFile* statistics_stream(const CodingContext& context) {
    return context.statistics != nullptr ? &context.statistics->stream() : nullptr;
}

// The macroblock layer of a coded macroblock, after its address increment.
void write_macroblock_layer(CodingContext& context, PictureRecord& picture,
                            const MacroblockRecord& mb, int increment) {
    GopBuffer& gop = context.gop;
    const int type = picture.picture_type;
    put_mb_increment(gop, increment);
    if (context.statistics != nullptr && type != kPictureTypeI)
        context.statistics->write_macroblock_fields(picture, mb);
    put_mb_type(gop, type, mb.mb_type, statistics_stream(context));

    const bool frame_dct = frame_pred_frame_dct(context.settings);
    const bool motion = (mb.mb_type & (kMbTypeForward | kMbTypeBackward)) != 0;
    if (!frame_dct && motion) put_bits(gop, picture.frame_motion_type, 2);
    if (!frame_dct && picture.picture_structure == kPictureStructureFrame && mb.cbp != 0)
        put_bits(gop, 0, 1);  // dct_type: frame DCT
    if (motion) put_mb_vectors(gop, statistics_stream(context), picture, mb, context.errors);
    if ((mb.mb_type & kMbTypePattern) != 0) put_cbp(gop, mb.cbp);

    const ScanOrder& scan = scan_order(picture.alternate_scan);
    auto& blocks = context.state.blocks;
    if ((mb.mb_type & kMbTypeIntra) != 0) {
        for (int b = 0; b < 6; ++b)
            put_intra_block(gop, blocks[static_cast<std::size_t>(b)], b + 1,
                            picture.intra_vlc_format, scan, context.state.dc_predictors);
        return;
    }
    for (int b = 0; b < 6; ++b) {
        if ((mb.cbp & (32 >> b)) != 0)
            put_non_intra_block(gop, blocks[static_cast<std::size_t>(b)], scan);
    }
}

// A skipped macroblock: counted and, in pass 1 of a two-pass encode, recorded.
void skip_macroblock(CodingContext& context, PictureRecord& picture, MacroblockRecord& mb) {
    mb.skipped = true;
    ++picture.skipped_count;
    if (context.statistics != nullptr) context.statistics->write_macroblock_fields(picture, mb);
}

PredictionPlanes predicted_planes(const CodingContext& context) {
    assert(context.predictor != nullptr);
    return context.predictor->planes();
}

}  // namespace

void encode_i_picture(CodingContext& context, const IPictureSlots& slots, float target_quant) {
    const int slot = slots[0];
    PictureRecord& picture = context.records.slot(slot);
    ++context.state.picture_counter;
    picture.f_code = kUnusedFCodes;
    picture.search_f_code = kUnusedFCodes;
    start_picture(context, picture, kPictureTypeI, slot, target_quant);

    const MacroblockPlanes planes = locate_macroblock_planes(context, picture, {});
    macroblock_loop(context, picture, kPictureTypeI, [&](int d, int x, int y, int quant) {
        MacroblockRecord& mb = picture.macroblock(d);
        mb.skipped = false;
        mb.cbp = 63;
        code_i_macroblock(planes, context.state, picture, d, x, y, quant);
        mb.mb_type = kMbTypeIntra;
        write_macroblock_layer(context, picture, mb, 1);
    });
}

void encode_p_picture(CodingContext& context, const PPictureSlots& slots, float target_quant) {
    const int slot = slots[1];
    PictureRecord& picture = context.records.slot(slot);
    ++context.state.picture_counter;
    picture.picture_type = kPictureTypeP;
    if (context.motion != nullptr) context.motion->estimate_p_motion(slots);
    context.predictor->predict_p_picture(slots);
    start_picture(context, picture, kPictureTypeP, slots[2], target_quant);

    const MacroblockPlanes planes =
        locate_macroblock_planes(context, picture, predicted_planes(context));
    const bool intra_test = context.pass != 2;
    const int last_x = context.settings.width - 16;
    int skipped_run = 0;
    macroblock_loop(context, picture, kPictureTypeP, [&](int d, int x, int y, int quant) {
        MacroblockRecord& mb = picture.macroblock(d);
        mb.skipped = false;
        mb.uses_backward = false;
        mb.interpolated = false;
        if (x == 0) skipped_run = 0;
        const bool skip_allowed = x != 0 && x != last_x;
        code_p_macroblock(planes, context.state, picture, d, x, y, quant, intra_test);

        if (mb.coding_mode == kModeIntra) {
            mb.mb_type = kMbTypeIntra;
            mb.uses_forward = false;
        } else if (mb.cbp != 0) {
            mb.mb_type = mb.uses_forward ? kMbTypeForward | kMbTypePattern : kMbTypePattern;
        } else if (mb.uses_forward) {
            mb.mb_type = kMbTypeForward;
        } else if (skip_allowed && picture.skip_enabled) {
            // The reconstruction made by the coder is already the zero-vector prediction.
            mb.mb_type = 0;
            skip_macroblock(context, picture, mb);
            reset_vector_predictors(picture);
            reset_dc_predictors(context.state.dc_predictors);
            ++skipped_run;
            return;
        } else {
            // The zero vector, coded because this macroblock may not be skipped.
            mb.mb_type = kMbTypeForward;
            mb.uses_forward = true;
        }

        write_macroblock_layer(context, picture, mb, 1 + skipped_run);
        skipped_run = 0;
        if (mb.mb_type == kMbTypeIntra) {
            reset_vector_predictors(picture);
        } else {
            reset_dc_predictors(context.state.dc_predictors);
            if ((mb.mb_type & kMbTypeForward) == 0) reset_vector_predictors(picture);
        }
    });
}

void encode_b_picture(CodingContext& context, const BPictureSlots& slots, float target_quant) {
    const int slot = slots[2];
    PictureRecord& picture = context.records.slot(slot);
    ++context.state.picture_counter;
    picture.picture_type = kPictureTypeB;
    if (context.motion != nullptr) context.motion->estimate_b_motion(slots);
    context.predictor->predict_b_picture(slots);
    start_picture(context, picture, kPictureTypeB, slots[3], target_quant);

    MacroblockPlanes planes = locate_macroblock_planes(context, picture, predicted_planes(context));
    planes.reconstructed = {};  // B-pictures are never referenced
    const bool intra_test = context.pass != 2;
    const int last_x = context.settings.width - 16;
    int skipped_run = 0;
    macroblock_loop(context, picture, kPictureTypeB, [&](int d, int x, int y, int quant) {
        MacroblockRecord& mb = picture.macroblock(d);
        mb.skipped = false;
        if (x == 0) skipped_run = 0;
        const bool skip_allowed = x != 0 && x != last_x;
        code_b_macroblock(planes, context.state, picture, d, x, y, quant, intra_test);

        if (mb.coding_mode == kModeIntra) {
            mb.mb_type = kMbTypeIntra;
            mb.uses_forward = false;
            mb.uses_backward = false;
            mb.interpolated = false;
        } else {
            mb.mb_type = static_cast<std::int16_t>((mb.cbp != 0 ? kMbTypePattern : 0) |
                                                   (mb.uses_forward ? kMbTypeForward : 0) |
                                                   (mb.uses_backward ? kMbTypeBackward : 0));
            if (mb.cbp == 0 && skip_allowed && picture.skip_enabled) {
                const MacroblockRecord& previous = picture.macroblock(d - 1);
                const bool same_prediction =
                    (previous.mb_type & kMbTypeIntra) == 0 &&
                    previous.uses_forward == mb.uses_forward &&
                    previous.uses_backward == mb.uses_backward &&
                    previous.interpolated == mb.interpolated &&
                    (!mb.uses_forward || previous.fwd_vector == mb.fwd_vector) &&
                    (!mb.uses_backward || previous.bwd_vector == mb.bwd_vector);
                if (same_prediction) {
                    skip_macroblock(context, picture, mb);
                    ++skipped_run;
                    return;
                }
            }
        }

        write_macroblock_layer(context, picture, mb, 1 + skipped_run);
        skipped_run = 0;
        if (mb.mb_type == kMbTypeIntra)
            reset_vector_predictors(picture);
        else
            reset_dc_predictors(context.state.dc_predictors);
    });
}

}  // namespace vomex
