// The look-ahead: an 80-frame ring read through the frame source, the
// analysis of every frame, and the group decisions of the first pass and the
// one-pass modes. Each decided group's frames are copied into group slots
// 2 ... n+1 in display order.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "coding/row_runner.h"
#include "dsp/kernels.h"
#include "input/frame_source.h"
#include "input/frame_store.h"
#include "passes/background_task.h"
#include "passes/frame_analysis.h"
#include "passes/group_decision.h"
#include "passes/group_source.h"
#include "passes/job_state.h"
#include "passes/scene_metric.h"
#include "passes/status_report.h"

namespace vomex {

struct EncoderSettings;

// Motion-search range limits in half samples.
inline constexpr int kSearchRangeX = 252;
inline constexpr int kSearchRangeY = 62;

// Everything the look-ahead works with; all of it outlives the look-ahead.
struct LookAheadLinks {
    const EncoderSettings& settings;
    const DspKernels& kernels;
    FrameSource& source;
    FrameStore& frames;
    FrameAnalysis& analysis;
    // Non-zero while the frame source may be called (JobState's word).
    const std::atomic<std::int32_t>& source_reading_enabled;
    StatusReport& status;
    // Called with the number of each frame the source failed to deliver (a
    // stream's clean end is no failure), on the pass worker's thread: the job
    // counts it and logs it.
    std::function<void(int frame_number)> read_failed;
    // When given, the frames of the next groups are read and measured on this
    // thread while the current group is coded, each frame after passing
    // `gate`; otherwise all of it happens in next_group.
    BackgroundTask* prefetch = nullptr;
    WorkerGate* gate = nullptr;
    // When given, the copies of a decided group's frames into its slots are
    // spread over these threads (one frame a row).
    RowRunner* copy_rows = nullptr;
};

class LookAhead final : public GroupSource {
  public:
    explicit LookAhead(LookAheadLinks links);
    // Waits for a read-ahead under way, which works on this object.
    ~LookAhead() override;
    LookAhead(const LookAhead&) = delete;
    LookAhead& operator=(const LookAhead&) = delete;

    void prepare() override;
    GroupDecision next_group() override;
    void group_coded(int last_reference_slot) override;

    // Limits for the motion search, set by every decision.
    int search_range_x() const { return search_range_x_; }
    int search_range_y() const { return search_range_y_; }

  private:
    bool ring_open() const { return free_slots_ > 0 && frames_to_read_ > 0; }
    void fill_ring();
    void fill_one();
    void start_read_ahead();
    void wait_for_read_ahead();
    void read_frame(int slot);
    // Read errors are kept until next_group reports them on the pass worker,
    // in frame order whichever thread read the frames.
    void keep_read_error(int frame_number);
    void report_read_errors();
    void end_of_stream();
    void analyse();
    void analyse_last_frame();
    bool chapter_mark(int frame_number) const;
    void hand_over(int n);
    void copy_frame(int from, int to);

    LookAheadLinks links_;
    GopRules rules_;

    // Reading.
    std::array<int, kRingSlotCount> unreported_errors_{};
    int unreported_count_ = 0;
    int next_frame_ = 0;
    int frames_to_read_ = 0;
    int free_slots_ = kRingSlotCount;
    int write_position_ = 1;
    bool source_ended_ = false;

    // Analysis.
    int analysis_position_ = 1;
    int frames_to_analyse_ = 0;
    int unanalysed_ = 0;
    int analysis_frame_ = 0;
    SceneHistory scene_history_;
    PlaneDifferences last_pair_;

    // Coding.
    int code_position_ = 1;
    int frames_to_code_ = 0;
    GroupHistory history_;
    int group_m_ = 0;

    int search_range_x_ = kSearchRangeX;
    int search_range_y_ = kSearchRangeY;
};

}  // namespace vomex
