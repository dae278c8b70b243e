// What the input tests compare the sources' frames with, made by FFmpeg's own
// tools: libavcodec's decode of a file with libavfilter behind it (optionally
// its repeatfields filter, the reference for pulled-down MPEG-2), and the
// ffmpeg program's raw output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vomex::testing {

struct RawFrame {
    std::vector<std::uint8_t> y, u, v;
    bool operator==(const RawFrame&) const = default;
};

// Every picture the file's video decodes to, display order, through the
// filter chain `filters` (libavfilter syntax, e.g. "repeatfields") and then
// "format=yuv420p". Empty on failure.
std::vector<RawFrame> decode_through_filters(const std::string& path, const std::string& filters);

// `ffmpeg -i path -f rawvideo -pix_fmt yuv420p -` cut into frames of
// width x height; empty when the program fails.
std::vector<RawFrame> ffmpeg_raw_frames(const std::string& path, int width, int height);

}  // namespace vomex::testing
