// Pass 2's group source: the groups exactly as pass 1 coded them, read back
// from the first-pass statistics file. Each group brings its structure, its
// frames (read again from the source straight into group slots 2 ... n+1),
// the row activities pass 1 measured (put back into the analysis) and the
// decisions of its pictures, which the picture coder takes over before every
// coding of the group. Used by the pass-2 worker alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "config/encoder_settings.h"
#include "dsp/kernels.h"
#include "input/frame_source.h"
#include "input/frame_store.h"
#include "io/block_file.h"
#include "passes/frame_analysis.h"
#include "passes/group_source.h"
#include "passes/statistics_file_format.h"
#include "passes/status_report.h"

namespace vomex {

// Everything the recorded groups work with; all of it outlives them.
struct RecordedGroupsLinks {
    const EncoderSettings& settings;
    const DspKernels& kernels;
    StatsFile& stats;
    FrameSource& source;
    FrameStore& frames;
    FrameAnalysis& analysis;
    // The groups pass 1 coded, as the intermediate pass counted them.
    int group_count = 0;
    // Non-zero while the frame source may be called (JobState's word).
    const std::atomic<std::int32_t>& source_reading_enabled;
    StatusReport& status;
    // Called with the number of each frame the source failed to deliver: the
    // job counts it and logs it.
    std::function<void(int frame_number)> read_failed;
};

class RecordedGroups final : public GroupSource {
  public:
    explicit RecordedGroups(RecordedGroupsLinks links);

    // Sizes the frame slots and the analysis for the job's picture and opens
    // the statistics file for reading. Throws EncodeError (statistics_unreadable)
    // when pass 1 never wrote it: such statistics must not steer an encode.
    void prepare() override;

    // Reads the next group record and the group's frames. Throws EncodeError
    // (statistics_unreadable) when the record is malformed or holds more or
    // fewer frames than the encode; a frame the source fails to deliver is
    // reported and its slot coded as it is. {0} once every frame was read.
    GroupDecision next_group() override;

    GroupStructure structure(const GroupDecision& decision) const override;
    const RecordedPictures* recorded_pictures() const override;

    // Keeps the last reference frame and its activities in the anchor slot.
    void group_coded(int last_reference_slot) override;

  private:
    void read_frames(int n);

    RecordedGroupsLinks links_;
    GroupStatistics group_;
    int groups_read_ = 0;
    int next_frame_ = 0;
    int frames_left_ = 0;
};

}  // namespace vomex
