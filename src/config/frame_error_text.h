// The words that report a frame the source failed to deliver, on the status
// line and in the log: the pass and the kind of source, e.g.
// " pass 1, Avisynth error in frame", " pass 2, YUV4MPEG2 error in frame".
#pragma once

#include <string>
#include <string_view>

#include "config/encoder_settings.h"

namespace vomex {

// The source's name as the error texts give it.
std::string_view source_kind_name(InputKind kind);

// " pass <pass_number>, <source> error in frame", without the frame number.
std::string frame_error_text(int pass_number, InputKind kind);

// The status-line text: frame_error_text followed by the frame number in 8
// columns.
std::string frame_error_status_text(int pass_number, InputKind kind, int frame_number);

}  // namespace vomex
