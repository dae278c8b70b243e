// What the group sources share about the frames they put into the group
// slots: moving a frame between slots with its analysis, and reporting a
// frame the source failed to deliver. Called on the pass worker's thread.
#pragma once

#include <functional>

#include "coding/pass_identity.h"
#include "config/encoder_settings.h"
#include "dsp/kernels.h"
#include "input/frame_store.h"
#include "passes/frame_analysis.h"
#include "passes/status_report.h"

namespace vomex {

// Copies the frame in slot `from` (its three planes, as the settings size
// them) and its analysis data into slot `to`.
void copy_frame_slot(const DspKernels& kernels, const EncoderSettings& settings, FrameStore& frames,
                     FrameAnalysis& analysis, int from, int to);

// A frame the source failed to deliver in `pass`: the status line names it,
// and read_failed (when set) lets the job count and log it.
void report_read_failure(StatusReport& status, const std::function<void(int)>& read_failed,
                         PassIdentity pass, InputKind kind, int frame_number);

}  // namespace vomex
