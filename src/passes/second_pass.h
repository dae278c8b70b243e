// Pass 2 of a two-pass encode: reads every group back from the first-pass
// statistics file, reads its frames again straight into the group slots, and
// codes it with quantizers steered toward its target size. A group that
// misses its target, goes over the maximum bitrate or fails the VBV check is
// coded again; each accepted group goes to the output stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "coding/bit_writer.h"
#include "coding/block_file.h"
#include "coding/picture_records.h"
#include "input/frame_source.h"
#include "input/frame_store.h"
#include "passes/first_pass.h"
#include "passes/frame_analysis.h"
#include "passes/intermediate_pass.h"
#include "passes/statistics_file_format.h"
#include "passes/vbv_model.h"

namespace vomex {

// The statistics file cannot be read back as pass 1 wrote it. Carries its
// message like a write failure, so the job stops the same way.
class StatisticsReadError : public WriteError {
  public:
    using WriteError::WriteError;
};

// What pass 2 works with beyond the pass context; all of it outlives the pass.
struct SecondPassLinks {
    StatsFile& stats;
    // The group record being coded; allocated once and reused for every group.
    GroupStatistics& group;
    FrameSource& source;
    FrameStore& frames;
    // Row activities of the group slots, as the picture coder reads them.
    FrameAnalysis& analysis;
    // The picture coder's working records, which take the first-pass decisions
    // before every coding of a group.
    PictureRecords& records;
    // Targets T[g] and cumulative targets C[g] of the intermediate pass.
    const BitAllocation& allocation;
    // Reset at the start; holds the underflow counters at the end.
    VbvModel& vbv;
    // Non-zero while the frame source may be called.
    const std::atomic<std::int32_t>& source_reading_enabled;
    // Called with the number of each frame the source failed to deliver: the
    // job counts it and logs it.
    std::function<void(int frame_number)> read_failed;
};

// Runs pass 2 over the whole range and ends the output stream. The pass
// counters are left in pass.counters (times, counts and bitrates for the
// window and the log), the pass-2 bytes of every GOP in the first-pass size
// table. File write failures throw WriteError, an unreadable or inconsistent
// statistics file StatisticsReadError; the caller stops the job.
PassOutcome run_second_pass(PassContext& pass, SecondPassLinks& links);

}  // namespace vomex
