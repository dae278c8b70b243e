// -fit SIZE: the average bitrate at which a two-pass job's video, with the
// audio the user names (-audiokbps) and the DVD program stream's packing,
// fills a disc or a size. Sizes are decimal, as disc capacities are quoted:
// 1M is 10^6 bytes, 1G 10^9 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vomex {

struct DiscSize {
    std::string_view name;  // as -fit takes it
    std::int64_t bytes;     // what a title may use
};

// The smaller recordable capacity of each disc (DVD+R 4,700,372,992 bytes,
// DVD-R DL 8,543,666,176 bytes) less 20,000,000 bytes for the file system and
// the navigation files.
inline constexpr std::array<DiscSize, 2> kDiscSizes = {{
    {"dvd5", 4'680'372'992},
    {"dvd9", 8'523'666'176},
}};

// The program stream's pack and packet headers, navigation packs and padding
// as a share of the streams it carries, taken with room to spare so that any
// DVD multiplexer's stream fits.
inline constexpr double kMuxOverhead = 0.03;

// The fit aims this share low: a two-pass stream may end a little above its
// target, and a disc cannot take a byte more than it holds.
inline constexpr double kRateMargin = 0.015;

// Bytes of "4.3G", "4400M", "4400000000", "dvd5" or "dvd9" (case-insensitive,
// decimal fractions allowed before G and M); nullopt for anything else or a
// size of 0.
std::optional<std::int64_t> disc_size_from_text(std::string_view text);

// The average video bitrate in bit/s that fills `bytes` with `frame_count`
// frames at `frame_rate` and `audio_kbps` kbit/s of other streams, truncated
// to whole kbit/s; 0 or less when the audio alone fills it.
std::int64_t fit_bitrate(std::int64_t bytes, int audio_kbps, int frame_count, double frame_rate);

}  // namespace vomex
