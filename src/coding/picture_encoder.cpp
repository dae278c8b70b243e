#include "coding/picture_encoder.h"

#include <array>
#include <cassert>
#include <span>

#include "coding/macroblock_coding.h"
#include "coding/mode_decision.h"
#include "coding/motion_vectors.h"
#include "coding/row_quantisers.h"
#include "coding/statistics_records.h"
#include "coding/stream_headers.h"
#include "coding/vlc_writer.h"

namespace vomex {

namespace {

// One quantiser_scale_code per macroblock row of the picture being coded.
using RowQuantisers = std::array<std::int32_t, kMaxMacroblockRows>;

int row_count(const CodingContext& context) {
    return context.settings.height / 16;
}

// Steps shared by every picture type before the macroblock rows: type,
// headers, statistics record and row quantisers.
RowQuantisers start_picture(CodingContext& context, PictureRecord& picture, PictureType type,
                            int slot, float target_quant) {
    picture.picture_type = type;
    picture.intra_vlc_format = type == PictureType::I ? 1 : 0;

    PictureHeaderFields fields;
    fields.temporal_reference = context.temporal_reference;
    fields.display_index = context.display_index;
    fields.picture_coding_type = coding_type_code(type);
    fields.f_code = picture.f_code;
    fields.intra_vlc_format = picture.intra_vlc_format;
    fields.intra_dc_precision = picture.intra_dc_precision;
    write_picture_headers(context.gop, context.settings, fields);
    if (context.statistics != nullptr) write_picture_record(*context.statistics, picture);

    const auto rows = static_cast<std::size_t>(row_count(context));
    const auto& activity = slot_row_activities(context.row_activity, slot);
    RowQuantisers quant{};
    choose_row_quantisers(target_quant, std::span(activity.data(), rows),
                          std::span(quant.data(), rows), context.errors);
    return quant;
}

// Codes every macroblock row of the picture, each into its own row state
// (possibly on several threads), then joins the rows in order: their bits into
// the picture's buffer, their statistics records after the picture's record,
// their counts into the picture record and their internal errors, in row order, to
// the context's reporter. code(row, d, x, y, quant) codes one macroblock into
// `row`; the row's prediction (of a P- or B-picture), slice header, predictor
// resets and cleared coefficient blocks come first.
template <class CodeMacroblock>
void code_rows(CodingContext& context, PictureRecord& picture, const RowQuantisers& quant,
               CodeMacroblock&& code) {
    const int rows = row_count(context);
    const int columns = context.settings.width / 16;
    const bool statistics = context.statistics != nullptr;
    const bool finished = context.runner.run_rows(rows, RowDependency::none, [&](int r) {
        // On the thread that codes the row, which finds the planes in its cache.
        if (picture.picture_type != PictureType::I) context.predictor->predict_row(r);
        RowCoding& row = context.rows.row(r);
        reset_gop_buffer(row.bits);
        reset_gop_buffer(row.statistics);
        row.counts = {};
        row.skipped_run = 0;
        row.errors.clear();
        const int row_quant = quant[static_cast<std::size_t>(r)];
        write_slice_header(row.bits, r, row_quant);
        reset_dc_predictors(row.dc_predictors);
        reset_vector_predictors(row.vector_predictors);
        for (int column = 0; column < columns; ++column) {
            for (auto& block : row.blocks) block.fill(0);
            code(row, r * columns + column + 1, 16 * column, 16 * r, row_quant);
        }
        if (picture.picture_type != PictureType::B) context.runner.row_reconstructed(r);
    });
    if (!finished) return;  // the job is stopping: the picture is given up

    for (int r = 0; r < rows; ++r) {
        const RowCoding& row = context.rows.row(r);
        align_to_byte(context.gop);  // the slice start code's alignment, as if coded in place
        append_bits(context.gop, row.bits);
        if (statistics) put_bits_of(*context.statistics, row.statistics);
        picture.intra_count += row.counts.intra;
        picture.inter_coded_count += row.counts.inter_coded;
        picture.not_coded_count += row.counts.not_coded;
        picture.skipped_count += row.counts.skipped;
        if (row.errors.raised()) context.errors.internal_error(row.errors.text());
    }
}

// How P- and B-macroblocks choose between intra and their prediction.
IntraDecision intra_decision(const CodingContext& context) {
    if (context.settings.quality_tools) return IntraDecision::rate_distortion;
    return context.pass != PassIdentity::second ? IntraDecision::sad_test
                                                : IntraDecision::from_pass_one;
}

// Whether an intra P- or B-macroblock keeps the directions motion estimation
// gave it (and pass 1 stores its search vectors): under -hq pass 2 decides
// intra again at its own quantiser and may code the macroblock with them. A
// forced intra picture has no motion estimated.
bool keeps_directions(const CodingContext& context, const PictureRecord& picture,
                      const MacroblockRecord& mb) {
    return context.settings.quality_tools && picture.picture_type != PictureType::I &&
           !picture.force_intra && mb.coding_mode == CodingMode::intra;
}

BitBuffer* statistics_of(const CodingContext& context, RowCoding& row) {
    return context.statistics != nullptr ? &row.statistics : nullptr;
}

// The macroblock layer of a coded macroblock, after its address increment.
void write_macroblock_layer(const CodingContext& context, RowCoding& row,
                            const PictureRecord& picture, const MacroblockRecord& mb,
                            int increment) {
    BitBuffer& bits = row.bits;
    BitBuffer* statistics = statistics_of(context, row);
    const PictureType type = picture.picture_type;
    put_mb_increment(bits, increment);
    if (statistics != nullptr) put_macroblock_fields(*statistics, picture, mb);
    put_mb_type(bits, type, mb.mb_type, statistics);

    const bool frame_dct = frame_pred_frame_dct(context.settings);
    const bool motion = (mb.mb_type & (kMbTypeForward | kMbTypeBackward)) != 0;
    if (!frame_dct && motion) put_bits(bits, picture.frame_motion_type, 2);
    if (!frame_dct && picture.picture_structure == kPictureStructureFrame && mb.cbp != 0)
        put_bits(bits, mb.field_dct ? 1 : 0, 1);  // dct_type
    if (motion) put_mb_vectors(bits, statistics, row.vector_predictors, picture, mb, row.errors);
    if (!motion && statistics != nullptr && keeps_directions(context, picture, mb))
        put_search_vectors(*statistics, row.vector_predictors, picture, mb, row.errors);
    if ((mb.mb_type & kMbTypePattern) != 0) put_cbp(bits, mb.cbp);

    const ScanOrder& scan = scan_order(picture.alternate_scan);
    if ((mb.mb_type & kMbTypeIntra) != 0) {
        for (int b = 0; b < 6; ++b)
            put_intra_block(context.kernels, bits, row.blocks[static_cast<std::size_t>(b)], b + 1,
                            picture.intra_vlc_format, scan, row.dc_predictors);
        return;
    }
    for (int b = 0; b < 6; ++b) {
        if ((mb.cbp & (32 >> b)) != 0)
            put_non_intra_block(context.kernels, bits, row.blocks[static_cast<std::size_t>(b)],
                                scan);
    }
}

// A skipped macroblock: counted and, in pass 1 of a two-pass encode, recorded.
void skip_macroblock(const CodingContext& context, RowCoding& row, const PictureRecord& picture,
                     MacroblockRecord& mb) {
    mb.skipped = true;
    ++row.counts.skipped;
    if (BitBuffer* statistics = statistics_of(context, row))
        put_macroblock_fields(*statistics, picture, mb);
}

PredictionPlanes predicted_planes(const CodingContext& context) {
    assert(context.predictor != nullptr);
    return context.predictor->planes();
}

// Codes macroblock d after its decisions: the macroblock layer with the
// increment that counts the skipped ones before it.
void write_coded_macroblock(const CodingContext& context, RowCoding& row,
                            const PictureRecord& picture, const MacroblockRecord& mb) {
    write_macroblock_layer(context, row, picture, mb, 1 + row.skipped_run);
    row.skipped_run = 0;
}

// Whether B macroblock `mb` predicts exactly as `previous`, the macroblock
// before it in its row, so that a decoder can repeat that prediction.
bool predicts_like(const MacroblockRecord& mb, const MacroblockRecord& previous) {
    return (previous.mb_type & kMbTypeIntra) == 0 && previous.uses_forward == mb.uses_forward &&
           previous.uses_backward == mb.uses_backward && previous.interpolated == mb.interpolated &&
           (!mb.uses_forward || previous.fwd_vector == mb.fwd_vector) &&
           (!mb.uses_backward || previous.bwd_vector == mb.bwd_vector);
}

}  // namespace

void encode_i_picture(CodingContext& context, const IPictureSlots& slots, float target_quant) {
    const int slot = slots[0];
    PictureRecord& picture = context.records.slot(slot);
    picture.f_code = kUnusedFCodes;
    picture.search_f_code = kUnusedFCodes;
    const RowQuantisers quant = start_picture(context, picture, PictureType::I, slot, target_quant);
    context.runner.picture_decided();

    const MacroblockPlanes planes = locate_macroblock_planes(context, picture, {});
    code_rows(context, picture, quant, [&](RowCoding& row, int d, int x, int y, int row_quant) {
        MacroblockRecord& mb = picture.macroblock(d);
        mb.skipped = false;
        mb.cbp = 63;
        code_i_macroblock(planes, row, picture, d, x, y, row_quant);
        mb.mb_type = kMbTypeIntra;
        write_coded_macroblock(context, row, picture, mb);
    });
}

void encode_p_picture(CodingContext& context, const PPictureSlots& slots, float target_quant) {
    const int slot = slots[1];
    PictureRecord& picture = context.records.slot(slot);
    picture.picture_type = PictureType::P;
    if (context.motion != nullptr) context.motion->estimate_p_motion(slots, target_quant);
    const RowQuantisers quant =
        start_picture(context, picture, PictureType::P, slots[2], target_quant);
    // After the headers, which write the record's type fields once more.
    context.runner.picture_decided();
    context.predictor->start_p_picture(slots);

    const MacroblockPlanes planes =
        locate_macroblock_planes(context, picture, predicted_planes(context));
    const IntraDecision intra = intra_decision(context);
    const int last_x = context.settings.width - 16;
    code_rows(context, picture, quant, [&](RowCoding& row, int d, int x, int y, int row_quant) {
        MacroblockRecord& mb = picture.macroblock(d);
        mb.skipped = false;
        mb.uses_backward = false;
        mb.interpolated = false;
        const bool skip_allowed = x != 0 && x != last_x;
        const bool skippable = skip_allowed && picture.skip_enabled && !mb.uses_forward;
        code_p_macroblock(planes, row, picture, d, x, y, row_quant, {intra, skippable});

        if (mb.coding_mode == CodingMode::intra) {
            mb.mb_type = kMbTypeIntra;
            if (!keeps_directions(context, picture, mb)) mb.uses_forward = false;
        } else if (mb.cbp != 0) {
            mb.mb_type = mb.uses_forward ? kMbTypeForward | kMbTypePattern : kMbTypePattern;
        } else if (mb.uses_forward) {
            mb.mb_type = kMbTypeForward;
        } else if (skip_allowed && picture.skip_enabled) {
            // The reconstruction made by the coder is already the zero-vector prediction.
            mb.mb_type = 0;
            skip_macroblock(context, row, picture, mb);
            reset_vector_predictors(row.vector_predictors);
            reset_dc_predictors(row.dc_predictors);
            ++row.skipped_run;
            return;
        } else {
            // The zero vector, coded because this macroblock may not be skipped.
            mb.mb_type = kMbTypeForward;
            mb.uses_forward = true;
        }

        write_coded_macroblock(context, row, picture, mb);
        if (mb.mb_type == kMbTypeIntra) {
            reset_vector_predictors(row.vector_predictors);
        } else {
            reset_dc_predictors(row.dc_predictors);
            if ((mb.mb_type & kMbTypeForward) == 0) reset_vector_predictors(row.vector_predictors);
        }
    });
}

void encode_b_picture(CodingContext& context, const BPictureSlots& slots, float target_quant) {
    const int slot = slots[2];
    PictureRecord& picture = context.records.slot(slot);
    picture.picture_type = PictureType::B;
    if (context.motion != nullptr) context.motion->estimate_b_motion(slots, target_quant);
    const RowQuantisers quant =
        start_picture(context, picture, PictureType::B, slots[3], target_quant);
    // After the headers, which write the record's type fields once more.
    context.runner.picture_decided();
    context.predictor->start_b_picture(slots);

    MacroblockPlanes planes = locate_macroblock_planes(context, picture, predicted_planes(context));
    // B-pictures are never referenced: reconstructed only for -psnr, which
    // measures every picture (the bits do not depend on it).
    if (!context.reconstruct_b_pictures) planes.reconstructed = {};
    const IntraDecision intra = intra_decision(context);
    const int last_x = context.settings.width - 16;
    code_rows(context, picture, quant, [&](RowCoding& row, int d, int x, int y, int row_quant) {
        MacroblockRecord& mb = picture.macroblock(d);
        mb.skipped = false;
        const bool skip_allowed = x != 0 && x != last_x;
        const bool skippable =
            skip_allowed && picture.skip_enabled && predicts_like(mb, picture.macroblock(d - 1));
        code_b_macroblock(planes, row, picture, d, x, y, row_quant, {intra, skippable});

        if (mb.coding_mode == CodingMode::intra) {
            mb.mb_type = kMbTypeIntra;
            if (!keeps_directions(context, picture, mb)) {
                mb.uses_forward = false;
                mb.uses_backward = false;
                mb.interpolated = false;
            }
        } else {
            mb.mb_type = static_cast<std::int16_t>(inter_mb_type(PictureType::B, mb, mb.cbp));
            if (mb.cbp == 0 && skippable) {
                skip_macroblock(context, row, picture, mb);
                ++row.skipped_run;
                return;
            }
        }

        write_coded_macroblock(context, row, picture, mb);
        if (mb.mb_type == kMbTypeIntra)
            reset_vector_predictors(row.vector_predictors);
        else
            reset_dc_predictors(row.dc_predictors);
    });
}

}  // namespace vomex
