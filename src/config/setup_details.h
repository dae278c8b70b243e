// The explanations the setup's failures carry after their fixed message, so
// that each one names the file, the value or what is missing and says what to
// do. Each text starts with its own separator (": " or "; ") and follows the
// fixed message directly.
#pragma once

#include <string>
#include <system_error>

#include "config/encoder_settings.h"

namespace vomex {

// ": <name>".
std::string name_detail(const std::string& name);

// ": <name>: <cause>".
std::string file_error_detail(const std::string& name, std::error_code error);

// "; missing: bitrate (-b), maxbitrate (-maxbitrate)": what the required-input
// check of the chosen mode did not find.
std::string missing_inputs_detail(const EncoderSettings& settings);

// Both limits of the picture size and a way to meet them, for the size
// statuses 32 ... 35 of a width x height source.
std::string picture_size_detail(int width, int height);

// The rate the input has and the rates a stream can have.
std::string frame_rate_detail(int frame_rate_num, int frame_rate_den);

// What follows the message of a -pulldown source at another rate than film's.
std::string pulldown_rate_detail(int frame_rate_num, int frame_rate_den);

// Why a range whose end lies before its start holds no frame.
std::string reversed_range_detail(int start_frame, int end_frame);

}  // namespace vomex
