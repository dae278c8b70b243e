#include "passes/encoder_picture_coder.h"

#include <algorithm>
#include <utility>

#include "coding/picture_encoder.h"
#include "io/encode_error.h"
#include "passes/picture_dependencies.h"

namespace vomex {
namespace {

PlanePools<const std::uint8_t> source_pools(FrameStore& frames) {
    const FramePlanes slot1 = frames.planes(1);
    return {slot1.y, slot1.u, slot1.v};
}

}  // namespace

// What one picture in flight works in.
struct EncoderPictureCoder::Workspace {
    Workspace(JobSetup& setup, RowRunner& runner, PictureRecords& records,
              const ReconstructedStore& reconstructed)
        : predictor(setup.settings, setup.kernels, runner, records, source_pools(setup.frame_store),
                    reconstructed.pools()),
          motion(setup.settings, setup.kernels, runner, records, source_pools(setup.frame_store),
                 reconstructed.pools()) {}

    RowCodings rows;
    MotionCompensatedPredictor predictor;
    PictureMotionEstimator motion;
};

EncoderPictureCoder::EncoderPictureCoder(JobSetup& setup, const FrameAnalysis& analysis,
                                         InternalErrorLatch& errors, ThreadTeam& team)
    : setup_(setup),
      analysis_(analysis),
      errors_(errors),
      team_(team),
      records_(std::make_unique<PictureRecords>()),
      reconstructed_(std::make_unique<ReconstructedStore>()),
      row_activity_(std::make_unique<RowActivityTable>()),
      outputs_(std::make_unique<std::array<PictureOutput, kMaxGroupLength>>()) {
    prepare_picture_records(*records_, setup.settings);
    for (int w = 0; w < team.pictures_in_flight(); ++w) {
        workspaces_.push_back(std::make_unique<Workspace>(setup, team.workspace_rows(w), *records_,
                                                          std::as_const(*reconstructed_)));
    }
}

EncoderPictureCoder::~EncoderPictureCoder() = default;

void EncoderPictureCoder::start_pass(PassIdentity pass, StatsFile* statistics) {
    pass_ = pass;
    statistics_ = statistics;
    for (const auto& workspace : workspaces_) workspace->motion.set_pass(pass);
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

bool EncoderPictureCoder::encode_group(const GroupStructure& group, GroupCoding& coding,
                                       GopBuffer& gop, WorkerGate& /*gate: the team's*/) {
    for (int k = 0; k < group.n; ++k) {
        PictureOutput& output = (*outputs_)[static_cast<std::size_t>(k)];
        reset_gop_buffer(output.bits);
        reset_gop_buffer(output.statistics);
        output.errors.clear();
    }
    const std::array<BatchPicture, kMaxGroupLength> batch = picture_dependencies(group);
    group_ = &group;
    coding_ = &coding;
    const bool finished =
        team_.run_pictures(std::span(batch.data(), static_cast<std::size_t>(group.n)),
                           setup_.settings.height / 16, kReferenceReachRows, *this);
    group_ = nullptr;
    coding_ = nullptr;
    if (!finished) return false;
    join_pictures(group, coding, gop);
    return true;
}

void EncoderPictureCoder::code(int position, int workspace, RowRunner& rows) {
    const GroupPicture& picture = group_->coded(position);
    const auto k = static_cast<std::size_t>(position);
    Workspace& space = *workspaces_[static_cast<std::size_t>(workspace)];
    PictureOutput& output = (*outputs_)[k];
    const StreamSettings& settings = setup_.settings;
    CodingContext context{settings,
                          setup_.kernels,
                          coding_->matrices == GroupMatrices::flat_non_intra
                              ? setup_.floor_quant_tables
                              : setup_.quant_tables,
                          source_pools(setup_.frame_store),
                          reconstructed_->pools(),
                          *records_,
                          *row_activity_,
                          output.bits,
                          space.rows,
                          rows,
                          output.errors};
    context.predictor = &space.predictor;
    context.motion = &space.motion;
    context.reconstruct_b_pictures = setup_.settings.psnr;
    context.statistics = statistics_ != nullptr ? &output.statistics : nullptr;
    context.pass = pass_;
    context.temporal_reference = picture.display;
    context.display_index = group_first_display_ + picture.display;
    context.lambda_scale = coding_->lambda_scale[k];
    space.motion.set_lambda_scale(context.lambda_scale);
    const float quant = coding_->quant[k];
    const int slot = picture.slot();
    // The picture's own record: no other picture in flight writes it.
    records_->slot(slot).intra_dc_precision =
        coding_->matrices == GroupMatrices::flat_non_intra
            ? std::max(settings.dc_precision_code, kFloorDcPrecisionCode)
            : settings.dc_precision_code;
    switch (picture.type) {
        case PictureType::I:
            encode_i_picture(context, IPictureSlots{slot}, quant);
            break;
        case PictureType::P:
            encode_p_picture(context, PPictureSlots{picture.forward_slot, slot, slot}, quant);
            break;
        default:
            encode_b_picture(context,
                             BPictureSlots{picture.forward_slot, picture.backward_slot, slot, slot},
                             quant);
            break;
    }
}

void EncoderPictureCoder::join_pictures(const GroupStructure& group, GroupCoding& coding,
                                        GopBuffer& gop) {
    for (int k = 0; k < group.n; ++k) {
        const PictureOutput& output = (*outputs_)[static_cast<std::size_t>(k)];
        if (output.errors.raised()) {
            errors_.internal_error(output.errors.text());
            throw EncodeError(EncodeErrorKind::internal, errors_.text());
        }
        const std::int32_t bits_before = gop.gop_bits_total;
        align_to_byte(gop);  // the picture start code's alignment, as if coded in place
        append_bits(gop, output.bits);
        coding.bits[static_cast<std::size_t>(k)] = gop.gop_bits_total - bits_before;
        if (statistics_ != nullptr) put_bits_of(*statistics_, output.statistics);
    }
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
