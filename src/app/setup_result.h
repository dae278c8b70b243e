// The setup-result thread: starts pass 1 after a successful setup, or shows the
// setup's failure and ends the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/countdown.h"
#include "passes/job_state.h"

namespace vomex {

inline constexpr std::string_view kScriptErrorNotice =
    "ERROR, can't process AVS file, wait for Avisynth error message";
inline constexpr int kScriptErrorNoticeMs = 2000;

// The fixed message of a status code, from the setup's table or, for the
// YUV4MPEG2 and standard-input codes, from the input module; empty for 0, for
// the two codes that carry their text (3, 265) and for codes without a message.
std::string_view setup_message(std::int32_t code);

// The message the failure shows: the fixed message followed by the carried
// text (the file, key or value it names), or the carried text alone for 3;
// empty when the code ends the program without a message.
std::string setup_failure_text(const SetupStatus& status);

void run_setup_result(WorkerContext& ctx, ErrorDisplay& display);

}  // namespace vomex
