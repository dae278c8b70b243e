#include "passes/encoder_picture_coder.h"

#include <algorithm>
#include <utility>

#include "coding/picture_encoder.h"

namespace vomex {
namespace {

PlanePools<const std::uint8_t> source_pools(FrameStore& frames) {
    const FramePlanes slot1 = frames.planes(1);
    return {slot1.y, slot1.u, slot1.v};
}

}  // namespace

EncoderPictureCoder::EncoderPictureCoder(JobSetup& setup, const FrameAnalysis& analysis,
                                         InternalErrorLatch& errors, RowRunner& runner)
    : setup_(setup),
      analysis_(analysis),
      errors_(errors),
      records_(std::make_unique<PictureRecords>()),
      reconstructed_(std::make_unique<ReconstructedStore>()),
      rows_(std::make_unique<RowCodings>()),
      row_activity_(std::make_unique<RowActivityTable>()),
      predictor_(std::make_unique<MotionCompensatedPredictor>(
          setup.settings, setup.kernels, runner, *records_, source_pools(setup.frame_store),
          std::as_const(*reconstructed_).pools())),
      motion_(std::make_unique<PictureMotionEstimator>(setup.settings, setup.kernels, runner,
                                                       *records_, source_pools(setup.frame_store),
                                                       std::as_const(*reconstructed_).pools())),
      context_{setup.settings,
               setup.kernels,
               setup.quant_tables,
               source_pools(setup.frame_store),
               reconstructed_->pools(),
               *records_,
               *row_activity_,
               setup.gop_buffer,
               *rows_,
               runner,
               errors} {
    prepare_picture_records(*records_, setup.settings);
    context_.predictor = predictor_.get();
    context_.motion = motion_.get();
    context_.reconstruct_b_pictures = setup.settings.psnr;
}

void EncoderPictureCoder::start_pass(PassIdentity pass, StatsFile* statistics) {
    context_.pass = pass;
    context_.statistics = statistics;
    motion_->set_pass(pass);
}

void EncoderPictureCoder::begin_group(const GroupStructure& group, std::int64_t first_display,
                                      const RecordedPictures* recorded) {
    group_first_display_ = first_display;
    // Slot 1 keeps the anchor's activities; slots 2 ... n+1 hold the new frames.
    for (int slot = kAnchorSlot; slot <= group.n + 1; ++slot) {
        const auto rows = analysis_.row_activity(slot);
        std::copy(rows.begin(), rows.end(), slot_row_activities(*row_activity_, slot).begin());
        if (slot != kAnchorSlot) clear_picture_counters(records_->slot(slot));
    }
    // After the clear: force_intra is among the recorded decisions.
    if (recorded == nullptr) return;
    for (int k = 0; k < group.n; ++k) recorded->restore(k, records_->slot(group.coded(k).slot()));
}

void EncoderPictureCoder::encode_picture(const GroupPicture& picture, float quant,
                                         float lambda_scale) {
    context_.temporal_reference = picture.display;
    context_.display_index = group_first_display_ + picture.display;
    context_.lambda_scale = lambda_scale;
    motion_->set_lambda_scale(lambda_scale);
    const int slot = picture.slot();
    switch (picture.type) {
        case PictureType::I:
            encode_i_picture(context_, IPictureSlots{slot}, quant);
            break;
        case PictureType::P:
            encode_p_picture(context_, PPictureSlots{picture.forward_slot, slot, slot}, quant);
            break;
        default:
            encode_b_picture(context_,
                             BPictureSlots{picture.forward_slot, picture.backward_slot, slot, slot},
                             quant);
            break;
    }
    if (errors_.raised()) throw EncodeError(EncodeErrorKind::internal, errors_.text());
}

void EncoderPictureCoder::keep_anchor(int slot) {
    copy_to_anchor_slot(setup_.kernels, reconstructed_->pools(), *records_, slot,
                        setup_.settings.luma_size, setup_.settings.chroma_size);
    // The next group's motion search takes temporal candidates from its
    // reference's record, so the anchor keeps the decisions of the picture it
    // now holds; only its own plane offsets stay.
    PictureRecord& anchor = records_->slot(kAnchorSlot);
    const std::int32_t offset_y = anchor.plane_offset_y;
    const std::int32_t offset_cb = anchor.plane_offset_cb;
    const std::int32_t offset_cr = anchor.plane_offset_cr;
    anchor = records_->slot(slot);
    anchor.plane_offset_y = offset_y;
    anchor.plane_offset_cb = offset_cb;
    anchor.plane_offset_cr = offset_cr;
}

std::optional<ConstFramePlanes> EncoderPictureCoder::picture_planes(int slot,
                                                                    PreviewMode mode) const {
    if (slot < 1 || slot > kPictureRecordSlots) return std::nullopt;
    if (mode == PreviewMode::source) return std::as_const(setup_.frame_store).planes(slot);
    const PictureRecord& record = records_->slot(slot);
    const PlanePools<const std::uint8_t> pools = std::as_const(*reconstructed_).pools();
    return ConstFramePlanes{pools.y + record.plane_offset_y, pools.cb + record.plane_offset_cb,
                            pools.cr + record.plane_offset_cr};
}

}  // namespace vomex
