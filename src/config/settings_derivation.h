// Values derived from the settings: frame-rate code, bitrate bounds and class,
// time-code frames, picture sizes and search limits, search level, VBV check,
// input kind and the required-input check. Most take and return plain numbers
// so the passes can reuse them with their own figures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/encoder_settings.h"
#include "dsp/cpu_features.h"

namespace vomex {

// 0 when the settings may take 3:2 pulldown (or do not ask for it), else
// 273 for interlaced coding or 272 for a source frame_rate_code other than
// 24000/1001's.
int pulldown_status(const EncoderSettings& settings);

// The warning for a fixed group length that shows more fields with pulldown
// than a DVD group may (36); empty when it fits or pulldown is off.
std::string pulldown_gop_warning(const EncoderSettings& settings);

// Frames per second of num/den in double precision; 0 when den is 0.
double frame_rate_of(int frame_rate_num, int frame_rate_den);

// MPEG-2 frame_rate_code 1 ... 8 of the first table rate closer than the
// single-precision 0.01 to frame_rate; 0 when none is (not an MPEG-2 rate).
int frame_rate_code_for(double frame_rate);

struct BitrateBounds {
    std::int32_t min_bitrate = 0;
    std::int32_t max_bitrate = 0;
};

// Lower bound for the allocation and the maximum moved by p percent. The setup
// uses p = 0 (the maximum stays); the intermediate pass uses p = bias.
// Inputs that make no sense (a maximum of 0, negative rates) still give a
// defined result instead of an out-of-range conversion.
BitrateBounds bitrate_bounds(std::int32_t bitrate, std::int32_t max_bitrate, int percent);

inline std::int32_t minimum_bitrate(std::int32_t bitrate, std::int32_t max_bitrate) {
    return bitrate_bounds(bitrate, max_bitrate, 0).min_bitrate;
}

// Class 1 ... 6 of bits per macroblock, bitrate / mb_count.
int bitrate_class_for(std::int32_t bitrate, int mb_count);

// 400000 for pictures of at least 704 x 480, else 0.
std::int32_t bitrate_threshold_for(int width, int height);

// Frames from 00:00:00:00 to the start time code {hours, minutes, seconds,
// frames} at round(frame_rate) frames per second; components are not range
// checked. A count beyond the int range is reduced by whole days, which leaves
// every GOP time code (hours modulo 24) unchanged. With drop_frame the code is
// a drop-frame label at 30000/1001, which must exist (the setup refuses one
// that does not; it is then counted as if nothing were dropped).
int timecode_frames(const std::array<int, 4>& timecode, double frame_rate, bool drop_frame = false);

// Motion-search effort of a speed profile: 1 ... 4 as named, 3 for any other.
int search_level_for_profile(int profile);

// The VBV model runs except in the plain constant-quantizer mode or when the
// INI file turned it off.
constexpr bool vbv_check_for(int pass_count, bool cq_mode, bool vbv_disabled) {
    return !(pass_count == 1 && cq_mode) && !vbv_disabled;
}

// A maximum bitrate was given, or -dvd sets DVD-Video's.
constexpr bool max_bitrate_known(const EncoderSettings& s) {
    return s.max_bitrate_given || s.dvd != DvdSystem::none;
}

// The instruction sets *CPU allows: all for AUTO; a named level allows that
// level's sets and those below it, never one the processor lacks.
constexpr CpuFeatures cpu_features_allowed(CpuMode mode) {
    switch (mode) {
        case CpuMode::mmx:
            return kAllowMmx;
        case CpuMode::sse2:
            return kAllowSse2;
        case CpuMode::sse3:
            return kAllowSse3;
        case CpuMode::automatic:
            break;
    }
    return kAllowAll;
}

// Plane sizes, macroblock count and search limits from width and height.
void set_picture_sizes(EncoderSettings& settings);

// "-" names standard input, which carries YUV4MPEG2.
constexpr bool is_standard_input_path(std::string_view path) {
    return path == "-";
}

// Kind of source from the name's ending, compared without regard to case; a
// trailing NUL character is ignored. Standard input is y4m; any other
// non-empty name is a media file.
InputKind input_kind_from_path(std::string_view path);

// Status of the required-input check for the chosen rate-control mode: 0, or
// 256 (max-bitrate constant quantizer), 257 (constant quantizer), 258 (two passes).
int required_input_status(const EncoderSettings& settings);

// The frame range is compared before the source is known: an end below the
// start is 267 even when the end is the 0 that later means "last frame".
int frame_range_precheck_status(int start_frame, int end_frame);

}  // namespace vomex
