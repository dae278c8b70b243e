// What every fuzz target of a frame source checks once the source opened:
// the picture fits a frame slot, and a pass's reads (the first frames, a
// step back to the start, a frame past the end) deliver or refuse with a
// reason, never crash.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "input/frame_source.h"

namespace vomex::fuzz {

inline void read_like_a_pass(FrameSource& source) {
    constexpr int kMaxFramesRead = 6;
    constexpr std::size_t kLumaBytes = kMaxPictureWidth * kMaxPictureHeight;
    const SourceInfo& info = source.info();
    if (info.width <= 0 || info.height <= 0 || info.width > kMaxPictureWidth ||
        info.height > kMaxPictureHeight || info.source_frame_count <= 0) {
        __builtin_trap();
    }
    static std::vector<std::uint8_t> y(kLumaBytes), u(kLumaBytes / 4), v(kLumaBytes / 4);
    const int frames = std::min(info.source_frame_count, kMaxFramesRead);
    for (int n = 0; n < frames; ++n) {
        if (source.get_frame(n, y.data(), u.data(), v.data()) != kStatusOk &&
            source.error_text().empty()) {
            __builtin_trap();
        }
    }
    source.get_frame(0, y.data(), u.data(), v.data());
    if (source.get_frame(info.source_frame_count, y.data(), u.data(), v.data()) == kStatusOk) {
        __builtin_trap();
    }
}

}  // namespace vomex::fuzz
