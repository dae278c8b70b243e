// DVD-Video's rules for the settings in effect: with -dvd the settings are
// held to them (each change a warning), without it each setting that makes a
// stream DVD-Video cannot carry is warned about and coded as asked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/encoder_settings.h"
#include "config/setup_notes.h"

namespace vomex {

// With -dvd, after the source's picture, rate and fields are settled: the
// maximum bitrate at most 9800 kbit/s (9800 when none was given), the average
// at most the maximum, a fixed group of pictures within the system's length,
// the maximum-bitrate check on in the quantizer mode, the VBV check on,
// intra DC precision at most 10 bits and the quality tools on unless -nohq.
void hold_to_dvd_limits(EncoderSettings& settings, SetupNotes& notes);

// Leads every guard warning, so that they read, and can be told, apart from
// the warnings about values the setup adjusted.
inline constexpr std::string_view kDvdGuardLead = "DVD-Video: ";

// Every rule the settings break: picture size, frame rate, maximum bitrate,
// group length, an average above the maximum, a quantizer mode without the
// maximum-bitrate check, an interlaced source coded progressive. Needs the
// frame_rate_code and the source's field order.
std::vector<std::string> dvd_guard_warnings(const EncoderSettings& settings);

}  // namespace vomex
