// YUV4MPEG2 stream and frame header lines.
#pragma once

#include <cstddef>
#include <string_view>

#include "input/frame_source.h"

namespace vomex {

inline constexpr std::string_view kY4mMagic = "YUV4MPEG2";
inline constexpr std::string_view kY4mFrameMagic = "FRAME";

// Longest header line accepted, newline included; comments (X tags) may be long.
inline constexpr std::size_t kY4mMaxHeaderLine = 4096;
inline constexpr std::size_t kY4mMaxFrameHeaderLine = 256;

struct Y4mHeader {
    int status = kStatusOk;    // kStatusOk, kStatusY4mBadHeader or kStatusY4mColorSpace
    const char* problem = "";  // what was wrong, for the error text
    int width = 0;
    int height = 0;
    int rate_num = 0;
    int rate_den = 0;
    SourceInterlace interlace = SourceInterlace::unknown;
    // A tag: sample aspect ratio; 0:0 (or no tag) when unknown.
    int sample_aspect_num = 0;
    int sample_aspect_den = 0;
};

// Parses a stream header line without its newline. Only 4:2:0 with 8-bit
// samples is accepted; W, H and F are required and must be positive.
Y4mHeader parse_y4m_header(std::string_view line);

// True for a frame header line (without its newline): "FRAME", optionally
// followed by a blank and frame parameters, which are ignored.
bool is_y4m_frame_header(std::string_view line);

// Bytes of one frame's three planes.
constexpr long long y4m_frame_bytes(int width, int height) {
    return static_cast<long long>(width) * height +
           2LL * static_cast<long long>(width / 2) * (height / 2);
}

}  // namespace vomex
