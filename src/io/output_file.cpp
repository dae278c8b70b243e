/*
 * Copies a GOP's bytes straight into the file's block buffer, bypassing its accumulator, and
 * writes each block as it fills. write_last_block must follow the last flush, or the tail stays in
 * memory.
 */
#include "io/output_file.h"

#include <algorithm>
#include <cstring>

namespace vomex {

void flush_gop_buffer(GopBuffer& buffer, OutputFile& file) {
    if (buffer.free_bits % 8 != 0) {
        // Completing the byte is not coding: gop_bits_total stays as it is.
        if (buffer.gop_byte_count >= buffer.capacity) grow_gop_buffer(buffer);
        buffer.bytes[buffer.gop_byte_count++] = static_cast<std::uint8_t>(buffer.accumulator >> 24);
    }
    const std::uint8_t* next = buffer.bytes.get();
    std::int32_t left = buffer.gop_byte_count;
    while (left > 0) {
        // With position at 4001, room is 96: a 200-byte GOP fills this block and puts 104 bytes in
        // the next, leaving position at 105.
        const std::int32_t room = kBlockSize - (file.position - 1);
        const std::int32_t count = std::min(left, room);
        std::memcpy(file.block.data() + (file.position - 1), next, static_cast<std::size_t>(count));
        next += count;
        left -= count;
        file.position += count;
        if (file.position > kBlockSize) write_full_block(file);
    }
    buffer.accumulator = 0;
    buffer.free_bits = 32;
    buffer.gop_byte_count = 0;
}

void write_last_block(OutputFile& file) {
    // After an exact block end position is 1, so the count is 0 and nothing is written.
    write_file_bytes(file, file.block.data(), static_cast<std::size_t>(file.position - 1),
                     static_cast<std::int64_t>(file.block_number - 1) * kBlockSize);
}

}  // namespace vomex
