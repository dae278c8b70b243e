/*
 * Moves a frame between slots together with its analysis, and passes on the news of a lost frame.
 */
#include "passes/frame_slots.h"

#include <utility>

#include "config/frame_error_text.h"

namespace vomex {

void copy_frame_slot(const DspKernels& kernels, const EncoderSettings& settings, FrameStore& frames,
                     FrameAnalysis& analysis, int from, int to) {
    const ConstFramePlanes src = std::as_const(frames).planes(from);
    const FramePlanes dst = frames.planes(to);
    kernels.copy_bytes(src.y, dst.y, settings.luma_size);
    kernels.copy_bytes(src.u, dst.u, settings.chroma_size);
    kernels.copy_bytes(src.v, dst.v, settings.chroma_size);
    // Without this the target slot would keep the activities of the frame it held before.
    analysis.copy_slot(from, to);
}

void report_read_failure(StatusReport& status, const std::function<void(int)>& read_failed,
                         PassIdentity pass, InputKind kind, int frame_number) {
    status.status_message(frame_error_status_text(pass_number(pass), kind, frame_number));
    // Calling an empty std::function throws, so the callback is tested first.
    if (read_failed) read_failed(frame_number);
}

}  // namespace vomex
