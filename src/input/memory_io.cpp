/*
 * Backs an AVIOContext with a byte span through two callbacks, both working on the one
 * caller-owned cursor passed as the opaque pointer.
 */
#include "input/memory_io.h"

#include <algorithm>
#include <cstring>

#include "input/avio_seek.h"

namespace vomex {
namespace {

constexpr int kBufferBytes = 32 * 1024;

int read_packet(void* opaque, std::uint8_t* buffer, int size) {
    MemoryCursor& cursor = *static_cast<MemoryCursor*>(opaque);
    const auto total = static_cast<std::int64_t>(cursor.bytes.size());
    const std::int64_t left = total - cursor.position;
    // Also covers a position past the end; 0 is not FFmpeg's end-of-file signal.
    if (left <= 0) return AVERROR_EOF;
    // Compared in 64 bits, then narrowed safely as it cannot exceed size: with 100 bytes at
    // position 90, a 32-byte request yields 10, the next AVERROR_EOF.
    const int count = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(buffer, cursor.bytes.data() + cursor.position, static_cast<std::size_t>(count));
    cursor.position += count;
    return count;
}

std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    MemoryCursor& cursor = *static_cast<MemoryCursor*>(opaque);
    return seek_position(cursor.position, static_cast<std::int64_t>(cursor.bytes.size()), offset,
                         whence);
}

}  // namespace

IoContextHandle make_memory_io(MemoryCursor& cursor) {
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferBytes));
    if (buffer == nullptr) return nullptr;
    AVIOContext* io =
        avio_alloc_context(buffer, kBufferBytes, 0, &cursor, read_packet, nullptr, seek);
    // Without a context, nothing else owns the buffer.
    if (io == nullptr) av_free(buffer);
    return IoContextHandle(io);
}

}  // namespace vomex
