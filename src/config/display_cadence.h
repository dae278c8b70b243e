// How long each coded picture is shown. Without pulldown every frame is shown
// for two fields at the stream's frame rate. With 3:2 pulldown a progressive
// film of 24000/1001 frames per second is carried in a 30000/1001 stream:
// the pictures, counted in display order from the first picture of the
// stream, show for 3, 2, 3, 2 ... fields, signalled per picture by
// top_field_first and repeat_first_field, so four film frames fill five
// display frames and the film keeps its own running time.
//
// Header-only constants and pure functions, read by the setup, the stream
// headers, the rate control and the buffer model alike.
#pragma once

#include <cstdint>

#include "config/encoder_settings.h"

namespace vomex {

// frame_rate_code of the source pulldown takes (24000/1001) and of the
// stream it makes (30000/1001).
inline constexpr int kFilmFrameRateCode = 1;
inline constexpr int kPulldownFrameRateCode = 4;
inline constexpr int kPulldownDisplayRateNum = 30000;
inline constexpr int kPulldownDisplayRateDen = 1001;

// DVD-Video shows at most 36 fields per group of pictures at 29.97; with
// pulldown 14 film frames show 35 fields and 15 show 37 or 38.
inline constexpr int kDvdGroupFields = 36;
inline constexpr int kPulldownLongestGroup = 14;

struct FieldFlags {
    bool top_field_first = false;
    bool repeat_first_field = false;
};

// The 3:2 cadence of the picture at display index d (from 0, the first
// picture of the stream): T B T, B T, B T B, T B, then again.
constexpr FieldFlags pulldown_field_flags(std::int64_t display_index) {
    switch (display_index % 4) {
        case 0:
            return {true, true};
        case 1:
            return {false, false};
        case 2:
            return {false, true};
        default:
            return {true, false};
    }
}

// Fields shown before the picture at display index d (d >= 0): 2d without
// pulldown, ceil(5d / 2) with it.
constexpr std::int64_t fields_before(bool pulldown, std::int64_t display_index) {
    return pulldown ? (5 * display_index + 1) / 2 : 2 * display_index;
}

// Fields shown by the n pictures from display index `first`.
constexpr std::int64_t fields_shown(bool pulldown, std::int64_t first, std::int64_t n) {
    return fields_before(pulldown, first + n) - fields_before(pulldown, first);
}

// The display time of n pictures from display index `first`, in periods of
// the coded frame rate (`frame_rate`): n without pulldown; with pulldown
// their fields over the 2.5 fields a film frame shows on average, which is n
// exactly for every even n. Rates over a group are bits * frame_rate / this.
constexpr double display_periods(bool pulldown, std::int64_t first, int n) {
    if (!pulldown) return n;
    return static_cast<double>(fields_shown(true, first, n)) / 2.5;
}

// The frame rate the stream displays at: the source's, or 30000/1001 with
// pulldown. GOP time codes count frames at this rate.
inline double display_frame_rate(const StreamSettings& s) {
    return s.pulldown ? static_cast<double>(kPulldownDisplayRateNum) / kPulldownDisplayRateDen
                      : s.frame_rate;
}

// top_field_first and repeat_first_field of the picture at display index d:
// the cadence with pulldown, else the stream's fixed field order and no
// repeat.
inline FieldFlags picture_field_flags(const StreamSettings& s, std::int64_t display_index) {
    if (s.pulldown) return pulldown_field_flags(display_index);
    return {top_field_first(s), false};
}

// Display frames (at display_frame_rate) before the picture at display
// index d: the frame in which its first field is shown.
inline std::int64_t display_frames_before(const StreamSettings& s, std::int64_t display_index) {
    return fields_before(s.pulldown, display_index) / 2;
}

// Fields per second of the displayed stream.
inline double field_rate(const StreamSettings& s) {
    return 2.0 * display_frame_rate(s);
}

}  // namespace vomex
