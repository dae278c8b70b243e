/*
 * Fills the block buffer for refill, which asks for the next block once position passes 4096.
 * open_for_reading has to come first, since it replaces the writing state, and the written blocks
 * must be in the file by then.
 */
#include "io/block_file_reader.h"

#include <unistd.h>

#include <cerrno>

namespace vomex {
namespace {

// Reads block `number` whole into the buffer; a short read is a failure.
bool read_block(BlockFile& file, std::int32_t number) {
    const std::int64_t offset = static_cast<std::int64_t>(number - 1) * kBlockSize;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(kBlockSize)) {
        const ssize_t got = ::pread(file.file.get(), file.block.data() + done, kBlockSize - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) file.read_errno = errno;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

bool open_for_reading(BlockFile& file) {
    file.end_of_file = false;
    file.read_errno = 0;
    const bool ok = read_block(file, 1);
    if (!ok) {
        // Wipes what a short read left, so a truncated first block yields zeros rather than part
        // of its data.
        file.block.fill(0);
        file.end_of_file = true;
    }
    file.accumulator = (std::uint32_t{file.block[0]} << 24) | (std::uint32_t{file.block[1]} << 16) |
                       (std::uint32_t{file.block[2]} << 8) | file.block[3];
    file.position = 5;
    file.free_bits = 32;
    file.block_number = 1;
    return ok;
}

bool read_next_block(BlockFile& file) {
    ++file.block_number;
    if (!read_block(file, file.block_number)) {
        // position stays past the block, so refill supplies zero bytes and, seeing this flag,
        // doesn't try the file again.
        file.end_of_file = true;
        return false;
    }
    file.position = 1;
    return true;
}

}  // namespace vomex
