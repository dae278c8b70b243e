// The pass workers of one encoding job: the pass-1 thread (which also runs the
// one-pass modes) and the pass-2 thread, over what the setup prepared.
#pragma once

#include <functional>
#include <string>

#include "config/job_setup.h"
#include "passes/first_pass.h"
#include "passes/group_source.h"
#include "passes/intermediate_pass.h"
#include "passes/job_state.h"
#include "passes/pass_context.h"
#include "passes/picture_coder.h"
#include "passes/picture_stats.h"
#include "passes/read_failures.h"
#include "passes/vbv_model.h"

namespace vomex {

// What the pass workers share across the passes. One per job; the pass-1 and
// pass-2 workers use it one after the other, never at once.
struct EncodeJob {
    JobSetup& setup;
    PictureCoder& coder;
    // Pass 1's groups (the look-ahead); pass 2 reads its own back.
    GroupSource& groups;
    std::function<float()> elapsed_seconds;  // wall-clock seconds, monotonic
    PassTables tables{};
    float encode_start_time = 0.0f;
    // The underflow counters of the last pass that ran the VBV check.
    VbvModel vbv{};
    // Row activities of the frames in the group slots: the look-ahead measures
    // them and pass 1 records them, pass 2 puts them back.
    FrameAnalysis* analysis = nullptr;
    // Two-pass encodes: the intermediate pass leaves pass 2 its targets here.
    std::unique_ptr<BitAllocation> allocation{};
    // Frames the source failed to deliver, in any pass; prepared by pass 1.
    ReadFailures read_failures{};
    // The job's last line when it finished with frames lost (exit status 6).
    std::string closing_report{};
    // The progress meter and the -progress output, across both passes.
    JobProgress progress{};
    // The -stats rows and the -psnr measurement of the pass that writes the stream.
    PictureStats picture_stats{};
};

// Counts a frame the source failed to deliver in the given pass and logs it.
void record_read_failure(EncodeJob& job, PassIdentity pass, int frame_number);

// Pass 1: chooses the passes, runs the first-pass driver (or a one-pass mode)
// and hands over to pass 2 or to the completion.
void run_pass1_thread(WorkerContext& worker, EncodeJob& job);

// Pass 2 of a two-pass encode.
void run_pass2_thread(WorkerContext& worker, EncodeJob& job);

}  // namespace vomex
