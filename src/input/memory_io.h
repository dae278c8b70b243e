// An AVIOContext over bytes held in memory, read and sought like a file, for
// a media file that is already in memory (a fuzzing harness feeds the media
// source this way, through the same demuxer and checks as a file on disk).
#pragma once

#include <cstdint>
#include <span>

#include "input/libav_handles.h"

namespace vomex {

// The read position in the bytes; must outlive the context made over it.
struct MemoryCursor {
    std::span<const std::uint8_t> bytes;
    std::int64_t position = 0;
};

// nullptr when out of memory.
IoContextHandle make_memory_io(MemoryCursor& cursor);

}  // namespace vomex
