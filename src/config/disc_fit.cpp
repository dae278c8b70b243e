/*
 * Turns a size text into bytes, and a byte count into a video bitrate. The text is stripped of
 * blanks and lower-cased, tried against the disc names, then read as a decimal with an optional
 * unit letter. The bitrate is worked out backwards from the bytes: the packing comes off first,
 * then the audio, then the safety margin.
 */
#include "config/disc_fit.h"

#include <cmath>
#include <string>

namespace vomex {
namespace {

constexpr double kMega = 1e6;
constexpr double kGiga = 1e9;
// Beyond any disc; keeps the arithmetic far from overflow.
constexpr double kLargestSize = 1e15;

// Drops every space and tab, not just those at the ends, so "4.3 G" reads as "4.3g".
std::string lower_trimmed(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == '\t') continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// A plain decimal with an optional fraction: "4", "4.3".
std::optional<double> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    double scale = 0;  // 0 before the point, then 0.1, 0.01, ...
    bool digits = false;
    for (const char c : text) {
        // A second point finds scale already set, falls through to the digit test and is refused.
        if (c == '.' && scale == 0) {
            scale = 0.1;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        digits = true;
        if (scale == 0) {
            value = value * 10 + (c - '0');
        } else {
            value += (c - '0') * scale;
            scale /= 10;
        }
        if (value > kLargestSize) return std::nullopt;
    }
    if (!digits) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::int64_t> disc_size_from_text(std::string_view text) {
    const std::string t = lower_trimmed(text);
    for (const DiscSize& disc : kDiscSizes) {
        if (t == disc.name) return disc.bytes;
    }
    if (t.empty()) return std::nullopt;
    double unit = 1;
    std::string_view number = t;
    if (t.back() == 'g' || t.back() == 'm') {
        unit = t.back() == 'g' ? kGiga : kMega;
        number.remove_suffix(1);
    }
    const std::optional<double> value = decimal(number);
    if (!value) return std::nullopt;
    const double bytes = std::floor(*value * unit);
    if (bytes < 1 || bytes > kLargestSize) return std::nullopt;
    return static_cast<std::int64_t>(bytes);
}

std::int64_t fit_bitrate(std::int64_t bytes, int audio_kbps, int frame_count, double frame_rate) {
    if (frame_count <= 0 || frame_rate <= 0) return 0;
    const double seconds = frame_count / frame_rate;
    const double stream_bits = static_cast<double>(bytes) * 8.0 / (1.0 + kMuxOverhead);
    const double video_bits = stream_bits - audio_kbps * 1000.0 * seconds;
    // For example, 4,680,372,992 bytes, 7200 seconds and 192 kbit/s of audio leave about 4,856,946
    // bit/s; the margin lowers that to about 4,784,091, returned as 4,784,000.
    const double rate = video_bits / seconds * (1.0 - kRateMargin);
    // Audio that needs more than the whole size makes the rate negative, which also ends here as
    // 0.
    if (rate < 1000) return 0;
    return static_cast<std::int64_t>(rate / 1000) * 1000;
}

}  // namespace vomex
