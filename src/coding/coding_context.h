// Everything the picture encoders work on, gathered in one context that the
// pass driver builds once per job: settings, the kernel table, frame planes,
// reconstructed pictures, records, the GOP buffer, the rows' coding state, the
// runner that spreads rows over threads, and the stages that run before the
// macroblock rows (motion estimation, prediction).
#pragma once

#include <array>
#include <cstdint>

#include "coding/pass_identity.h"
#include "coding/picture_records.h"
#include "coding/row_coding.h"
#include "coding/row_runner.h"
#include "config/encoder_settings.h"
#include "dsp/kernels.h"
#include "dsp/quant_tables.h"
#include "io/bit_writer.h"
#include "io/block_file.h"

namespace vomex {

// Group slots handed to the encoders, in the order of their picture type:
// I [current]; P [forward reference, current, source]; B [past reference,
// future reference, current, source]. source names the frame whose planes and
// analysis data are coded; it always equals current.
using IPictureSlots = std::array<int, 1>;
using PPictureSlots = std::array<int, 3>;
using BPictureSlots = std::array<int, 4>;

// Base pointers of the three planes of slot 1 in a frame store whose slots
// are packed one after another; a slot's planes lie at its record's
// plane_offset_y / _cb / _cr.
template <class Sample>
struct PlanePools {
    Sample* y = nullptr;
    Sample* cb = nullptr;
    Sample* cr = nullptr;
};

// The whole-picture planes of the picture being predicted, per component
// (0 Y, 1 Cb, 2 Cr), row pitch equal to the plane width: the prediction as
// 8-bit samples and widened to 16 bits, and the residual source - prediction.
struct PredictionPlanes {
    std::array<const std::uint8_t*, 3> samples{};
    std::array<const std::int16_t*, 3> prediction{};
    std::array<const std::int16_t*, 3> residual{};
};

// Chooses the vectors, directions and f_codes of a P- or B-picture and may set
// its force_intra, all in the picture records. target_quant is the picture's
// real-valued target quantiser (as the row quantisers take it), which prices
// vector bits under -hq.
class MotionEstimator {
  public:
    virtual ~MotionEstimator() = default;
    virtual void estimate_p_motion(const PPictureSlots& slots, float target_quant) = 0;
    virtual void estimate_b_motion(const BPictureSlots& slots, float target_quant) = 0;
};

// Builds the prediction and residual planes of a P- or B-picture from the
// reconstructed references and the records' coding vectors and directions:
// start_*_picture once the vectors are final, then predict_row for each
// macroblock row before it is coded (rows on several threads at once).
class PicturePredictor {
  public:
    virtual ~PicturePredictor() = default;
    virtual void start_p_picture(const PPictureSlots& slots) = 0;
    virtual void start_b_picture(const BPictureSlots& slots) = 0;
    // Row `row` of the picture started last; reads its references' rows up
    // to kReferenceReachRows below it.
    virtual void predict_row(int row) = 0;
    // The planes of the picture started last.
    virtual PredictionPlanes planes() const = 0;
};

// Row activities of the frame in each group slot, top row first; reach a
// slot's through slot_row_activities.
using RowActivityTable =
    std::array<std::array<std::int32_t, kMaxMacroblockRows>, kPictureRecordSlots>;

// Group slot 1 ... kPictureRecordSlots.
inline std::array<std::int32_t, kMaxMacroblockRows>& slot_row_activities(RowActivityTable& table,
                                                                         int slot) {
    return table[static_cast<std::size_t>(slot - 1)];
}
inline const std::array<std::int32_t, kMaxMacroblockRows>& slot_row_activities(
    const RowActivityTable& table, int slot) {
    return table[static_cast<std::size_t>(slot - 1)];
}

// Built for each picture coded; several pictures of a group may be coded at
// once, each with a context of its own.
struct CodingContext {
    // --- Job: read-only while pictures are coded, shared by every thread.
    const StreamSettings& settings;
    const DspKernels& kernels;
    const QuantTables& quant_tables;
    PlanePools<const std::uint8_t> source;
    // Each row writes only its own macroblocks of the picture's slot.
    PlanePools<std::uint8_t> reconstructed;
    // Each picture writes only its own slot's record.
    PictureRecords& records;
    const RowActivityTable& row_activity;

    // --- Picture: the picture's own state, used by no other picture meanwhile.
    // The picture's bits, from its first start code; written only between
    // the row stages of the picture, by the thread coding it.
    GopBuffer& gop;
    // Row r of the picture being coded owns rows.row(r).
    RowCodings& rows;
    RowRunner& runner;
    ErrorReporter& errors;
    // Required for P- and B-pictures.
    PicturePredictor* predictor = nullptr;
    // Without one, the vectors, directions and f_codes already in the records are coded.
    MotionEstimator* motion = nullptr;
    // B-pictures are reconstructed too, for a job that measures every picture.
    bool reconstruct_b_pictures = false;
    // The picture's records for the first-pass statistics file, in pass 1 of
    // a two-pass encode only.
    BitBuffer* statistics = nullptr;
    // No intra test in pass 2: the records hold pass 1's decisions.
    PassIdentity pass = PassIdentity::first;
    // Display position of the picture in its group, and in the pass (from
    // its first picture).
    int temporal_reference = 0;
    std::int64_t display_index = 0;
    // Multiplies every -hq lambda of the picture (rate_distortion.h), 0 ...
    // 1; below 1 only where pass 2 wanted the picture finer than the
    // quantiser floor. No lambda is used without -hq.
    float lambda_scale = 1.0f;
};

// The setup's share of the records: plane offsets of slots packed like the
// frame store, macroblock count and the fixed coding fields.
inline void prepare_picture_records(PictureRecords& records, const StreamSettings& settings) {
    for (int slot = 1; slot <= kPictureRecordSlots; ++slot) {
        PictureRecord& p = records.slot(slot);
        p.plane_offset_y = (slot - 1) * settings.luma_size;
        p.plane_offset_cb = (slot - 1) * settings.chroma_size;
        p.plane_offset_cr = p.plane_offset_cb;
        p.mb_count = settings.mb_count;
        p.picture_structure = kPictureStructureFrame;
        p.frame_motion_type = 2;
        p.intra_dc_precision = settings.dc_precision_code;
        p.alternate_scan = settings.alternate_scan;
        p.skip_enabled = true;
    }
}

}  // namespace vomex
