#include "input/frame_timing.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace vomex {
namespace {

constexpr std::array<Rational, 8> kMpegRates = {
    {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}}};

double to_double(Rational r) {
    return static_cast<double>(r.num) / static_cast<double>(r.den);
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

}  // namespace

Rational snap_to_mpeg_rate(Rational rate) {
    if (!rate.valid()) return rate;
    const double value = to_double(rate);
    for (const Rational& mpeg : kMpegRates) {
        if (std::fabs(value / to_double(mpeg) - 1.0) < 0.001) return mpeg;
    }
    return rate;
}

std::optional<std::string> constant_rate_fault(Rational rate, Rational time_base,
                                               std::span<const std::int64_t> timestamps,
                                               std::span<const PictureFields> fields) {
    if (!rate.valid() || !time_base.valid()) return "no frame rate";
    const double tick = to_double(time_base);  // seconds
    const double field_period = 0.5 / to_double(rate);
    // Fields shown since the first picture with a timestamp, and that picture.
    std::int64_t fields_shown = 0;
    std::int64_t first_fields = -1;
    std::int64_t first_time = kNoTimestamp;
    std::int64_t last_fields = -1;
    std::int64_t last_time = kNoTimestamp;
    for (std::size_t i = 0; i < timestamps.size() && i < fields.size(); ++i) {
        const std::int64_t time = timestamps[i];
        if (time != kNoTimestamp) {
            if (last_time != kNoTimestamp) {
                const double step = static_cast<double>(time - last_time) * tick;
                const double expected =
                    static_cast<double>(fields_shown - last_fields) * field_period;
                if (step <= 0.0) {
                    return "frame " + std::to_string(i) + " is not shown after the one before it";
                }
                if (std::fabs(step - expected) > field_period) {
                    return "frame " + std::to_string(i) + " follows after " + seconds_text(step) +
                           " instead of " + seconds_text(expected);
                }
            } else {
                first_fields = fields_shown;
                first_time = time;
            }
            last_fields = fields_shown;
            last_time = time;
        }
        fields_shown += fields[i].repeat_first_field ? 3 : 2;
    }
    if (first_time == kNoTimestamp || last_fields == first_fields) return std::nullopt;
    const double span = static_cast<double>(last_time - first_time) * tick;
    const double expected = static_cast<double>(last_fields - first_fields) * field_period;
    // One field of slack: muxers guess the last picture's time from the ones
    // before it and may miss a repeated field.
    if (std::fabs(span - expected) > 0.005 * expected + field_period) {
        return "the frames span " + seconds_text(span) + " instead of " + seconds_text(expected);
    }
    return std::nullopt;
}

std::optional<TimestampGap> first_timestamp_gap(Rational rate, Rational time_base,
                                                std::span<const std::int64_t> timestamps,
                                                std::span<const PictureFields> fields) {
    if (!rate.valid() || !time_base.valid()) return std::nullopt;
    const double tick = to_double(time_base);
    const double frame_period = 1.0 / to_double(rate);
    std::int64_t fields_shown = 0;
    std::int64_t last_fields = -1;
    std::int64_t last_time = kNoTimestamp;
    for (std::size_t i = 0; i < timestamps.size() && i < fields.size(); ++i) {
        if (timestamps[i] != kNoTimestamp) {
            if (last_time != kNoTimestamp) {
                const double step = static_cast<double>(timestamps[i] - last_time) * tick;
                const double expected =
                    0.5 * static_cast<double>(fields_shown - last_fields) * frame_period;
                const double frames_late = (step - expected) / frame_period;
                const double whole = std::round(frames_late);
                if (whole >= 1.0 && std::fabs(frames_late - whole) <= 0.25) {
                    return TimestampGap{i, static_cast<std::int64_t>(whole)};
                }
            }
            last_fields = fields_shown;
            last_time = timestamps[i];
        }
        fields_shown += fields[i].repeat_first_field ? 3 : 2;
    }
    return std::nullopt;
}

}  // namespace vomex
