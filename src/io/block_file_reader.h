// Reading a block file back bit by bit (the statistics file in pass 2).
//
// The next unread bits sit at the bottom of the accumulator; whole bytes are
// loaded below them from the block buffer, and the next block is read when the
// buffer is used up. Reading beyond the end of the file is not an error: the
// caller receives the bits already loaded, followed by zero bits.
#pragma once

#include <cassert>
#include <cstdint>

#include "io/block_file.h"

namespace vomex {

// Reads block 1 and primes the accumulator with its first four bytes (position 5,
// free_bits 32, block_number 1). Returns false when block 1 could not be read
// whole; the state is then primed from a zeroed block.
bool open_for_reading(BlockFile& file);

// Reads block block_number + 1 into the buffer and sets position 1. On failure
// sets end_of_file (and read_errno for an I/O error) and returns false.
bool read_next_block(BlockFile& file);

// Loads bytes below the unread bits until at least 25 bits are unread.
inline void refill(BlockFile& file) {
    while (file.free_bits <= 24) {
        file.accumulator <<= 8;
        file.free_bits += 8;
        if (file.position > kBlockSize && (file.end_of_file || !read_next_block(file))) {
            continue;  // past the end: the byte reads as zero
        }
        file.accumulator |= file.block[file.position - 1];
        ++file.position;
    }
}

// The next n bits (n 0 ... 25), without consuming them.
inline std::uint32_t peek_bits(const BlockFile& file, int n) {
    assert(n >= 0 && n <= 25 && n <= file.free_bits);
    return static_cast<std::uint32_t>((std::uint64_t{file.accumulator} >> (file.free_bits - n)) &
                                      ((std::uint64_t{1} << n) - 1));
}

// The next n bits (n 0 ... 25) as an unsigned value; consumes them.
inline std::uint32_t get_bits(BlockFile& file, int n) {
    const std::uint32_t result = peek_bits(file, n);
    file.free_bits -= n;
    refill(file);
    return result;
}

inline void skip_bits(BlockFile& file, int n) {
    get_bits(file, n);
}

// Four get_bits(8), most significant byte first.
inline std::uint32_t get_word32(BlockFile& file) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word = (word << 8) | get_bits(file, 8);
    return word;
}

}  // namespace vomex
