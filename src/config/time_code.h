// GOP time codes (ISO/IEC 13818-2 time_code, as SMPTE 12M counts them):
// frame numbers at the rounded display rate, and at 30000/1001 the
// drop-frame count, which skips the labels ;00 and ;01 at the start of every
// minute not divisible by ten, so that the labels keep to the clock (17,982
// frames per ten minutes).
//
// Header-only pure functions: the setup reads a start label with them and the
// stream headers label each GOP.
#pragma once

#include <cstdint>
#include <optional>

#include "config/encoder_settings.h"

namespace vomex {

// frame_rate_code whose time codes count in drop-frame: 30000/1001. (The
// header's drop_frame_flag may be set at no other rate.)
inline constexpr int kDropFrameRateCode = 4;

inline constexpr std::int64_t kDropFramesPerMinute = 30 * 60 - 2;
inline constexpr std::int64_t kDropFramesPerTenMinutes = 10 * kDropFramesPerMinute + 2;

struct TimeCode {
    bool drop_frame_flag = false;
    int hours = 0;  // 0 ... 23: the count wraps at 24 hours
    int minutes = 0;
    int seconds = 0;
    int pictures = 0;  // 0 ... fps - 1
    bool operator==(const TimeCode&) const = default;
};

inline bool counts_in_drop_frame(const StreamSettings& s) {
    return s.frame_rate_code == kDropFrameRateCode;
}

// The label of display frame n (n >= 0) at fps whole frames per second
// (fps >= 1; 30 when drop_frame).
constexpr TimeCode time_code_of_frame(std::int64_t n, std::int64_t fps, bool drop_frame) {
    std::int64_t label = n;
    if (drop_frame) {
        // Two labels skipped per minute, except in each tenth minute.
        const std::int64_t tens = n / kDropFramesPerTenMinutes;
        const std::int64_t rest = n % kDropFramesPerTenMinutes;
        label += 18 * tens + (rest < 2 ? 0 : 2 * ((rest - 2) / kDropFramesPerMinute));
    }
    const std::int64_t s_total = label / fps;
    TimeCode t;
    t.drop_frame_flag = drop_frame;
    t.pictures = static_cast<int>(label % fps);
    t.seconds = static_cast<int>(s_total % 60);
    t.minutes = static_cast<int>((s_total / 60) % 60);
    t.hours = static_cast<int>((s_total / 3600) % 24);
    return t;
}

// The display frame a label h:m:s:f names, each part >= 0 and carrying over
// into the next (0:0:90:0 is 0:1:30:0). In drop-frame the label counted at
// 30 frames per second must exist: nullopt for ;00 and ;01 of a minute not
// divisible by ten.
constexpr std::optional<std::int64_t> frame_of_time_code(std::int64_t hours, std::int64_t minutes,
                                                         std::int64_t seconds, std::int64_t frames,
                                                         std::int64_t fps, bool drop_frame) {
    const std::int64_t label = ((hours * 60 + minutes) * 60 + seconds) * fps + frames;
    if (!drop_frame) return label;
    const std::int64_t minute = label / (60 * fps);
    const bool dropped_minute = minute % 10 != 0;
    if (dropped_minute && label % (60 * fps) < 2) return std::nullopt;
    return label - 2 * (minute - minute / 10);
}

}  // namespace vomex
