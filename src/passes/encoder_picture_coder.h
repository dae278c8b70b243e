// The pass driver's picture coder over the real picture encoders: it owns the
// picture records, the reconstructed pictures, the rows' coding state, the
// whole-picture predictor and the motion estimator, all allocated once per
// job. Every stage spreads its macroblock rows through the job's RowRunner.
#pragma once

#include <memory>

#include "coding/coding_context.h"
#include "coding/picture_records.h"
#include "coding/prediction.h"
#include "coding/reconstructed_store.h"
#include "config/job_setup.h"
#include "motion/motion_estimator.h"
#include "passes/frame_analysis.h"
#include "passes/picture_coder.h"

namespace vomex {

class EncoderPictureCoder final : public PictureCoder {
  public:
    // analysis holds the row activities of the frames in the group slots.
    EncoderPictureCoder(JobSetup& setup, const FrameAnalysis& analysis, ErrorReporter& errors,
                        RowRunner& runner);
    EncoderPictureCoder(const EncoderPictureCoder&) = delete;
    EncoderPictureCoder& operator=(const EncoderPictureCoder&) = delete;

    void start_pass(int pass, StatsFile* statistics) override;

    void begin_group(const GroupStructure& group, std::int64_t first_display) override;
    void encode_picture(const GroupPicture& picture, float quant, float lambda_scale) override;
    void keep_anchor(int slot) override;
    std::optional<ConstFramePlanes> picture_planes(int slot, PreviewMode mode) const override;

    PictureRecords& records() { return *records_; }
    ReconstructedStore& reconstructed() { return *reconstructed_; }
    const CodingContext& context() const { return context_; }

  private:
    JobSetup& setup_;
    const FrameAnalysis& analysis_;
    std::unique_ptr<PictureRecords> records_;
    std::unique_ptr<ReconstructedStore> reconstructed_;
    std::unique_ptr<RowCodings> rows_;
    std::unique_ptr<RowActivityTable> row_activity_;
    std::unique_ptr<MotionCompensatedPredictor> predictor_;
    std::unique_ptr<PictureMotionEstimator> motion_;
    CodingContext context_;
    std::int64_t group_first_display_ = 0;
};

}  // namespace vomex
