// In-memory bit buffers and their bit writer: the GopBuffer that holds the
// coded bits of one GOP, and the smaller buffers each macroblock row codes into
// before the rows are joined in order.
//
// Every header and every variable-length code goes through put_bits into a
// BitBuffer, most significant bit first. The GOP stays in memory until the pass
// driver commits it, so a GOP can be thrown away and coded again.
//
// Capacity: `bytes` is allocated once at construction (16,000,000 bytes for the
// GOP) and left uninitialised (bytes are written before they are read, and
// untouched pages cost no memory). A buffer that outgrows it never writes past
// the end: it doubles (a rare event, only for pathological GOPs), up to
// byte_limit. A GOP larger than kGopBufferMaxBytes stops the job with a
// write failure (EncodeError), because gop_bits_total is a signed 32-bit counter and could not
// count it.
//
// A buffer belongs to one thread at a time.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

#include "io/encode_error.h"

namespace vomex {

inline constexpr std::int32_t kGopBufferInitialBytes = 16'000'000;
// Largest size the buffer may grow to: 8 times this still fits gop_bits_total.
inline constexpr std::int32_t kGopBufferMaxBytes = 256'000'000;

struct BitBuffer {
    // Pending bits sit at the top, the oldest in bit 31. Bits below the pending
    // ones are kept zero, so a partial byte can be completed with zero bits.
    std::uint32_t accumulator = 0;
    // Unused bit positions below the pending bits: 32 means nothing pending;
    // between calls 25 ... 32.
    std::int32_t free_bits = 32;
    // Bytes stored in `bytes`.
    std::int32_t gop_byte_count = 0;
    std::unique_ptr<std::uint8_t[]> bytes;
    // Bytes allocated in `bytes`.
    std::int32_t capacity = 0;
    // Bits put since the last reset_gop_buffer, stuffing included.
    std::int32_t gop_bits_total = 0;
    // Size `bytes` may grow to; lowered only by tests.
    std::int32_t byte_limit = kGopBufferMaxBytes;

    explicit BitBuffer(std::int32_t initial_bytes = kGopBufferInitialBytes)
        : bytes(std::make_unique_for_overwrite<std::uint8_t[]>(
              static_cast<std::size_t>(initial_bytes))),
          capacity(initial_bytes) {}
    BitBuffer(const BitBuffer&) = delete;
    BitBuffer& operator=(const BitBuffer&) = delete;
    BitBuffer(BitBuffer&&) = default;
    BitBuffer& operator=(BitBuffer&&) = default;
};

// The buffer of the current GOP's bits.
using GopBuffer = BitBuffer;

// Makes room for at least one more byte (doubling, capped at byte_limit).
// Throws a write failure (EncodeError) when the buffer is already at its cap or memory runs out.
// Out of line: it runs at most a few times per job.
void grow_gop_buffer(GopBuffer& buffer);

// Appends the n low bits of value (n 0 ... 32), most significant first; higher
// bits are ignored. Requires n <= free_bits: callers write at most 25 bits,
// except 32-bit start codes written right after align_to_byte.
inline void put_bits(GopBuffer& buffer, std::int32_t value, int n) {
    assert(n >= 0 && n <= buffer.free_bits);
    buffer.gop_bits_total += n;
    buffer.free_bits -= n;
    // 64-bit arithmetic keeps n = 0 and n = 32 free of out-of-range shifts.
    const std::uint64_t low = static_cast<std::uint32_t>(value) & ((std::uint64_t{1} << n) - 1);
    buffer.accumulator |= static_cast<std::uint32_t>(low << buffer.free_bits);
    while (buffer.free_bits <= 24) {
        if (buffer.gop_byte_count >= buffer.capacity) [[unlikely]]
            grow_gop_buffer(buffer);
        buffer.bytes[buffer.gop_byte_count++] = static_cast<std::uint8_t>(buffer.accumulator >> 24);
        buffer.accumulator <<= 8;
        buffer.free_bits += 8;
    }
}

// Puts zero bits up to the next byte boundary; nothing when already aligned.
// The only stuffing the encoder emits (counted in gop_bits_total).
inline void align_to_byte(GopBuffer& buffer) {
    if (buffer.free_bits < 32) put_bits(buffer, 0, buffer.free_bits - 24);
}

// The bytes stored so far, in stream order.
inline std::span<const std::uint8_t> stored_bytes(const GopBuffer& buffer) {
    return {buffer.bytes.get(), static_cast<std::size_t>(buffer.gop_byte_count)};
}

// Empties the buffer for a new GOP or a re-coded one. Keeps the allocation.
void reset_gop_buffer(GopBuffer& buffer);

// The bits put into `from` since its last reset, put into any bit channel (a
// BitBuffer or a BlockFile) as if they had been put there one by one; `from`
// is left unchanged.
template <class Channel>
void put_bits_of(Channel& to, const BitBuffer& from) {
    for (std::int32_t i = 0; i < from.gop_byte_count; ++i) put_bits(to, from.bytes[i], 8);
    const int pending = 32 - from.free_bits;
    if (pending > 0) {
        put_bits(to, static_cast<std::int32_t>(from.accumulator >> (32 - pending)), pending);
    }
}

// put_bits_of into a BitBuffer, copying whole bytes when `to` is at a byte
// boundary (as every slice is).
void append_bits(BitBuffer& to, const BitBuffer& from);

}  // namespace vomex
