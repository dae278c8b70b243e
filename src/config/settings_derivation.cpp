#include "config/settings_derivation.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "config/display_cadence.h"
#include "config/setup_status.h"
#include "config/time_code.h"
#include "input/source_factory.h"

namespace vomex {
namespace {

struct RateEntry {
    int code;
    double rate;
};

constexpr std::array<RateEntry, 8> kFrameRates = {{
    {1, 24000.0 / 1001.0},
    {2, 24.0},
    {3, 25.0},
    {4, 30000.0 / 1001.0},
    {5, 30.0},
    {6, 50.0},
    {7, 60000.0 / 1001.0},
    {8, 60.0},
}};

// The tolerance is a single-precision constant (0.0099999998 as a double).
constexpr double kFrameRateTolerance = static_cast<double>(0.01f);

// Truncation toward zero, kept inside the 64-bit range; NaN gives 0 so that
// nonsense inputs cannot reach an undefined conversion.
std::int64_t trunc_to_int64(double x) {
    if (std::isnan(x)) return 0;
    constexpr double kLimit = 9.2e18;
    if (x >= kLimit) return static_cast<std::int64_t>(kLimit);
    if (x <= -kLimit) return -static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(x);
}

std::int32_t saturate_int32(std::int64_t v) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

}  // namespace

int pulldown_status(const EncoderSettings& s) {
    if (!s.pulldown) return kSetupOk;
    if (s.interlaced) return kStatusPulldownInterlaced;
    return s.frame_rate_code == kFilmFrameRateCode ? kSetupOk : kStatusPulldownFrameRate;
}

std::string pulldown_gop_warning(const EncoderSettings& s) {
    if (!s.pulldown || s.gop_auto || s.gop_length <= kPulldownLongestGroup) return {};
    return "-gop " + std::to_string(s.gop_length) + " shows up to " +
           std::to_string(fields_shown(true, 0, s.gop_length)) +
           " fields per group with -pulldown, outside the DVD limit of " +
           std::to_string(kDvdGroupFields) + "; coded as asked";
}

double frame_rate_of(int frame_rate_num, int frame_rate_den) {
    if (frame_rate_den == 0) return 0.0;
    return static_cast<double>(frame_rate_num) / static_cast<double>(frame_rate_den);
}

int frame_rate_code_for(double frame_rate) {
    for (const RateEntry& entry : kFrameRates) {
        if (std::fabs(frame_rate - entry.rate) < kFrameRateTolerance) return entry.code;
    }
    return 0;
}

BitrateBounds bitrate_bounds(std::int32_t bitrate, std::int32_t max_bitrate, int percent) {
    const double b = bitrate;
    const double m = max_bitrate;
    const double f = std::pow(b / m, 1.2);
    std::int64_t min = bitrate - trunc_to_int64(f * (m - b));
    // The divisor is the single-precision 2.4, widened.
    const double floor_rate = b / static_cast<double>(2.4f);
    if (static_cast<double>(min) < floor_rate) min = trunc_to_int64(floor_rate);
    min = min + trunc_to_int64(static_cast<double>(bitrate - min) * percent / 100.0);
    const std::int64_t max = max_bitrate - trunc_to_int64(percent / 100.0 * (m - b));
    return {saturate_int32(min), saturate_int32(max)};
}

int bitrate_class_for(std::int32_t bitrate, int mb_count) {
    const double r = static_cast<double>(bitrate) / static_cast<double>(mb_count);
    if (r < 648) return 1;
    if (r < 950) return 2;
    if (r < 1265) return 3;
    if (r < 2161) return 4;
    if (r < 3087) return 5;
    return 6;
}

std::int32_t bitrate_threshold_for(int width, int height) {
    return (width >= 704 && height >= 480) ? 400000 : 0;
}

int timecode_frames(const std::array<int, 4>& timecode, double frame_rate, bool drop_frame) {
    // round() rounds halves away from zero; rates beyond any real video give 0.
    const std::int64_t fps =
        std::fabs(frame_rate) < 1.0e6 ? static_cast<std::int64_t>(std::round(frame_rate)) : 0;
    if (drop_frame) {
        if (const auto frame =
                frame_of_time_code(timecode[0], timecode[1], timecode[2], timecode[3], 30, true)) {
            // The setup keeps labels below 24 hours, so the frame fits.
            return static_cast<int>(*frame);
        }
    }
    const std::int64_t seconds =
        (static_cast<std::int64_t>(timecode[0]) * 60 + timecode[1]) * 60 + timecode[2];
    std::int64_t frames = seconds * fps + timecode[3];
    if (frames > std::numeric_limits<int>::max() || frames < std::numeric_limits<int>::min()) {
        frames %= 86400 * fps;  // fps is non-zero here: the seconds term overflowed
    }
    return static_cast<int>(frames);
}

int search_level_for_profile(int profile) {
    return (profile >= 1 && profile <= 4) ? profile : 3;
}

void set_picture_sizes(EncoderSettings& s) {
    s.chroma_width = s.width / 2;
    s.chroma_height = s.height / 2;
    s.luma_size = s.width * s.height;
    s.chroma_size = s.luma_size / 4;
    s.mb_count = s.luma_size / 256;
    for (int i = 0; i < 4; ++i) {
        s.search_limit_x[i] = s.width - 15 - i;
        s.search_limit_y[i] = s.height - 15 - i;
    }
}

InputKind input_kind_from_path(std::string_view path) {
    switch (source_kind_of(path)) {
        case SourceKind::avs:
            return InputKind::avs;
        case SourceKind::d2v:
            return InputKind::d2v;
        case SourceKind::y4m:
            return InputKind::y4m;
        case SourceKind::media_file:
            return InputKind::media_file;
        case SourceKind::none:
            break;
    }
    return InputKind::none;
}

int required_input_status(const EncoderSettings& s) {
    const bool files = s.input_given && s.output_given;
    const bool max_bitrate = max_bitrate_known(s);
    if (s.cq_mbr_mode)
        return (files && max_bitrate) ? kSetupOk : kStatusInputIncompleteCqMaxBitrate;
    if (s.cq_mode) return files ? kSetupOk : kStatusInputIncompleteCq;
    const bool bitrate = s.bitrate_given || s.fit_bytes > 0;
    return (files && bitrate && max_bitrate) ? kSetupOk : kStatusInputIncompleteTwoPass;
}

int frame_range_precheck_status(int start_frame, int end_frame) {
    return end_frame < start_frame ? kStatusNoFramesToEncode : kSetupOk;
}

}  // namespace vomex
