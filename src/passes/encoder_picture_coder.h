// The pass driver's picture coder over the real picture encoders: it owns the
// picture records, the reconstructed pictures and, for each picture the team
// codes at once, a workspace (the rows' coding state, the whole-picture
// predictor and the motion estimator), all allocated once per job.
//
// Threads: the pass worker calls it. A group's pictures are coded on the
// job's ThreadTeam, several at once, each into a buffer of its own; the pass
// worker then joins them into the GOP buffer (and their records into the
// statistics file) in coding order, so the bits do not depend on how many
// pictures or rows ran at once.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "coding/coding_context.h"
#include "coding/picture_records.h"
#include "coding/prediction.h"
#include "coding/reconstructed_store.h"
#include "config/job_setup.h"
#include "motion/motion_estimator.h"
#include "passes/frame_analysis.h"
#include "passes/picture_coder.h"
#include "passes/thread_team.h"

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
    void clear() { first_.clear(); }

  private:
    std::string first_;
};

class EncoderPictureCoder final : public PictureCoder, private PictureBatchWork {
  public:
    // analysis holds the row activities of the frames in the group slots.
    // encode_group throws EncodeError (internal) once a picture raised an
    // internal error.
    EncoderPictureCoder(JobSetup& setup, const FrameAnalysis& analysis, InternalErrorLatch& errors,
                        ThreadTeam& team);
    EncoderPictureCoder(const EncoderPictureCoder&) = delete;
    EncoderPictureCoder& operator=(const EncoderPictureCoder&) = delete;
    ~EncoderPictureCoder() override;

    void start_pass(PassIdentity pass, StatsFile* statistics) override;

    void begin_group(const GroupStructure& group, std::int64_t first_display,
                     const RecordedPictures* recorded) override;
    bool encode_group(const GroupStructure& group, GroupCoding& coding, GopBuffer& gop,
                      WorkerGate& gate) override;
    void keep_anchor(int slot) override;
    std::optional<ConstFramePlanes> picture_planes(int slot, PreviewMode mode) const override;

    // The working records and reconstructions, for tests that look at the
    // pictures coded.
    const PictureRecords& records() const { return *records_; }
    ReconstructedStore& reconstructed() { return *reconstructed_; }

  private:
    struct Workspace;
    // What one picture of the group leaves for the join.
    struct PictureOutput {
        BitBuffer bits{kPictureBufferBytes};
        BitBuffer statistics{kPictureBufferBytes / 16};
        InternalErrorLatch errors;
    };
    // A picture's first buffer; it grows when a picture needs more.
    static constexpr std::int32_t kPictureBufferBytes = 1 << 18;

    void code(int position, int workspace, RowRunner& rows) override;
    // Joins the coded pictures in coding order; throws EncodeError (internal)
    // at the first picture that raised an internal error.
    void join_pictures(const GroupStructure& group, GroupCoding& coding, GopBuffer& gop);

    JobSetup& setup_;
    const FrameAnalysis& analysis_;
    InternalErrorLatch& errors_;
    ThreadTeam& team_;
    std::unique_ptr<PictureRecords> records_;
    std::unique_ptr<ReconstructedStore> reconstructed_;
    std::unique_ptr<RowActivityTable> row_activity_;
    std::vector<std::unique_ptr<Workspace>> workspaces_;
    std::unique_ptr<std::array<PictureOutput, kMaxGroupLength>> outputs_;
    PassIdentity pass_ = PassIdentity::first;
    StatsFile* statistics_ = nullptr;
    // The group being coded.
    const GroupStructure* group_ = nullptr;
    const GroupCoding* coding_ = nullptr;
    std::int64_t group_first_display_ = 0;
};

}  // namespace vomex
