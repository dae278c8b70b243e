// The DVD-Video target of -dvd pal|ntsc: the systems' limits as data, and the
// planner that turns a source's geometry, rate and fields into the target's
// picture size, aspect code, picture area (the rest black bars), rate, field
// order and the warnings about what had to change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/encoder_settings.h"
#include "input/frame_source.h"
#include "input/scaled_frame_source.h"

namespace vomex {

struct DvdSystemLimits {
    DvdSystem system;
    std::string_view name;  // "PAL", "NTSC"
    int height;             // full and 704/352-wide pictures, lines
    int small_height;       // the 352-wide SIF picture, lines
    int frame_rate_num;
    int frame_rate_den;
    int frame_rate_code;     // MPEG-2 frame_rate_code of that rate
    int longest_gop_frames;  // frames per group of pictures, 36 fields at most
};

inline constexpr std::array<DvdSystemLimits, 2> kDvdSystems = {{
    {DvdSystem::pal, "PAL", 576, 288, 25, 1, 3, 15},
    {DvdSystem::ntsc, "NTSC", 480, 240, 30000, 1001, 4, 18},
}};

// Picture widths DVD-Video allows (-dvdsize).
inline constexpr std::array<int, 3> kDvdWidths = {720, 704, 352};

// Highest video bitrate DVD-Video allows, bit/s.
inline constexpr std::int32_t kDvdMaxBitrate = 9'800'000;

// A display aspect counts as 4:3 or 16:9 when within this share of it.
inline constexpr double kAspectTolerance = 0.01;

const DvdSystemLimits& dvd_limits(DvdSystem system);

// "pal" or "ntsc" (any case); nullopt for anything else.
std::optional<DvdSystem> dvd_system_from_name(std::string_view name);

// Frames per second with at most three decimals and no trailing zeros:
// "25", "29.97", "23.976".
std::string frame_rate_text(double rate);

// The display aspect (width over height) of a width x height picture of
// samples sar_num:sar_den; square samples when the ratio is unknown (0).
double display_aspect(int width, int height, int sar_num, int sar_den);

// aspect_ratio_code 2 (4:3) or 3 (16:9) of a display aspect within
// kAspectTolerance of it; 0 for any other.
int dvd_aspect_code_of(double aspect);

// The source as the setup opened it.
struct SourceGeometry {
    int width = 0;
    int height = 0;
    int sample_aspect_num = 0;  // 0: unknown, taken as square
    int sample_aspect_den = 0;
    int frame_rate_num = 0;
    int frame_rate_den = 0;
    SourceInterlace interlace = SourceInterlace::unknown;
};

SourceGeometry geometry_of(const SourceInfo& info);

struct DvdPlan {
    int status = 0;      // 0, or the setup status that refuses the job
    std::string detail;  // after the status's fixed message: what to do
    ScaleGeometry scale;
    int aspect_ratio_code = 3;
    bool interlaced = false;
    FieldOrder field_order = FieldOrder::top;
    bool pulldown = false;
    int frame_rate_num = 0;  // the rate the frames are coded at
    int frame_rate_den = 1;
    std::vector<std::string> warnings;
    // "DVD PAL, 720x576 16:9 from 1920x1080 (scaled), interlaced TFF from the source"
    std::string target_text;
};

// Reads settings.dvd, dvd_width, crop, pulldown, interlaced, field_order and
// an -aspectratio given (which then states the source's display aspect).
DvdPlan plan_dvd_target(const EncoderSettings& settings, const SourceGeometry& source);

}  // namespace vomex
