// The arithmetic of an AVIOContext seek callback over input of a known size,
// shared by the inputs this module hands to libavformat.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace vomex {

// Moves `position` as the callback's `offset` and `whence` ask (a position
// past the end is allowed: reading there finds the end) and returns what the
// callback returns: the new position, `total` for AVSEEK_SIZE (without
// moving), or AVERROR(EINVAL).
inline std::int64_t seek_position(std::int64_t& position, std::int64_t total, std::int64_t offset,
                                  int whence) {
    std::int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return total;
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = position + offset;
            break;
        case SEEK_END:
            target = total + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    position = target;
    return target;
}

}  // namespace vomex
