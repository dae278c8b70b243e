// The pass driver's picture coder over the real picture encoders: it owns the
// picture records, the reconstructed pictures, the rows' coding state, the
// whole-picture predictor and the motion estimator, all allocated once per
// job. Every stage spreads its macroblock rows through the job's RowRunner.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "coding/coding_context.h"
#include "coding/picture_records.h"
#include "coding/prediction.h"
#include "coding/reconstructed_store.h"
#include "config/job_setup.h"
#include "motion/motion_estimator.h"
#include "passes/frame_analysis.h"
#include "passes/picture_coder.h"

namespace vomex {

// Remembers the first internal consistency failure of the picture encoders,
// so the coder stops the pass after the picture that raised it: its stream is
// not valid.
class InternalErrorLatch final : public ErrorReporter {
  public:
    void internal_error(std::string_view text) override {
        if (first_.empty()) first_ = text;
    }
    bool raised() const { return !first_.empty(); }
    const std::string& text() const { return first_; }

  private:
    std::string first_;
};

class EncoderPictureCoder final : public PictureCoder {
  public:
    // analysis holds the row activities of the frames in the group slots.
    // encode_picture throws EncodeError (internal) once `errors` was raised.
    EncoderPictureCoder(JobSetup& setup, const FrameAnalysis& analysis, InternalErrorLatch& errors,
                        RowRunner& runner);
    EncoderPictureCoder(const EncoderPictureCoder&) = delete;
    EncoderPictureCoder& operator=(const EncoderPictureCoder&) = delete;

    void start_pass(PassIdentity pass, StatsFile* statistics) override;

    void begin_group(const GroupStructure& group, std::int64_t first_display,
                     const RecordedPictures* recorded) override;
    void encode_picture(const GroupPicture& picture, float quant, float lambda_scale) override;
    void keep_anchor(int slot) override;
    std::optional<ConstFramePlanes> picture_planes(int slot, PreviewMode mode) const override;

    // The working records and reconstructions, for tests that look at the
    // pictures coded.
    const PictureRecords& records() const { return *records_; }
    ReconstructedStore& reconstructed() { return *reconstructed_; }
    const CodingContext& context() const { return context_; }

  private:
    JobSetup& setup_;
    const FrameAnalysis& analysis_;
    const InternalErrorLatch& errors_;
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
