/*
 * Holds the out-of-line parts of the bit buffer: growing it, joining one buffer onto another and
 * emptying it for reuse.
 */
#include "io/bit_writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace vomex {

void grow_gop_buffer(GopBuffer& buffer) {
    const std::int64_t size = buffer.capacity;
    if (size >= buffer.byte_limit) {
        throw write_failure("GOP too large: more than " + std::to_string(buffer.byte_limit) +
                            " bytes in the GOP buffer");
    }
    // From 16,000,000 bytes, four doublings reach the default limit of 256,000,000.
    const auto new_size = std::min<std::int64_t>(size * 2, buffer.byte_limit);
    std::unique_ptr<std::uint8_t[]> grown;
    try {
        grown = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(new_size));
    } catch (const std::bad_alloc&) {
        throw write_failure("out of memory: cannot grow the GOP buffer to " +
                            std::to_string(new_size) + " bytes");
    }
    // Only stored bytes are copied. The old block is replaced after the allocation has succeeded,
    // so a throw leaves the buffer as it was.
    std::memcpy(grown.get(), buffer.bytes.get(), static_cast<std::size_t>(buffer.gop_byte_count));
    buffer.bytes = std::move(grown);
    buffer.capacity = static_cast<std::int32_t>(new_size);
}

void append_bits(BitBuffer& to, const BitBuffer& from) {
    // With bits pending, the incoming bytes straddle byte boundaries and can't be copied whole.
    if (to.free_bits != 32) {
        put_bits_of(to, from);
        return;
    }
    const std::int32_t whole = from.gop_byte_count;
    while (to.capacity - to.gop_byte_count < whole) grow_gop_buffer(to);
    std::memcpy(to.bytes.get() + to.gop_byte_count, from.bytes.get(),
                static_cast<std::size_t>(whole));
    to.gop_byte_count += whole;
    // The copy bypasses put_bits, so its bits are counted here.
    to.gop_bits_total += 8 * whole;
    const int pending = 32 - from.free_bits;
    if (pending > 0) {
        // Three pending bits sit in 31 to 29; shifting right by 29 makes them the low bits
        // put_bits takes.
        put_bits(to, static_cast<std::int32_t>(from.accumulator >> (32 - pending)), pending);
    }
}

void reset_gop_buffer(GopBuffer& buffer) {
    buffer.accumulator = 0;
    buffer.free_bits = 32;
    buffer.gop_byte_count = 0;
    buffer.gop_bits_total = 0;
}

}  // namespace vomex
