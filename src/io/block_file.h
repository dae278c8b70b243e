// A binary file written and read bit by bit through one 4096-byte block buffer.
//
// Two instances exist per job: the output stream (OutputFile, which adds where
// the stream lands) and the first-pass statistics file (StatsFile). Block n of
// the buffer always lands at file bytes (n - 1) * 4096 ... n * 4096 - 1, so a
// file is only touched once per block.
//
// Failures: every write checks its result; a failed or incomplete write (disk
// full, I/O error) throws a write failure (EncodeError) naming the file and
// the cause, so the pass driver can stop the job. Creation returns a
// std::error_code instead, for the setup's status codes.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <string>
#include <system_error>

#include "io/bit_writer.h"

namespace vomex {

inline constexpr std::int32_t kBlockSize = 4096;

// Owns a POSIX file descriptor; closes it on destruction without checking.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
};

struct BlockFile {
    // Writing: pending bits at the top, as in the GopBuffer. Reading: the next
    // unread bits at the bottom.
    std::uint32_t accumulator = 0;
    // Writing: free positions below the pending bits (25 ... 32 between calls).
    // Reading: unread bits in the accumulator (25 ... 32 between calls).
    std::int32_t free_bits = 32;
    std::array<std::uint8_t, kBlockSize> block{};
    // 1-based index of the next byte of `block` to fill or load; 4097 once a
    // read has used the whole block.
    std::int32_t position = 1;
    // 1-based number of the file block that `block` belongs to.
    std::int32_t block_number = 1;
    // Set when a read met the end of the file (or failed): later bits read as 0.
    bool end_of_file = false;
    // errno of a failed block read, 0 when reads only ran out of data.
    int read_errno = 0;
    FileHandle file;
    std::string path;  // for messages and deletion
};

// The output stream extends it with where it lands (io/output_file.h).
using StatsFile = BlockFile;

// Creates or truncates `path` for writing and primes the state for writing.
std::error_code create_block_file(BlockFile& file, const std::string& path);

// Closes the file, reporting a failed close (a delayed write error) as a write failure.
void close_block_file(BlockFile& file);

// Writing state of a fresh file: accumulator 0, free_bits 32, position 1, block 1.
void reset_for_writing(BlockFile& file);

// Writes `count` bytes at file offset `offset`; throws a write failure (EncodeError) on failure.
void write_file_bytes(BlockFile& file, const std::uint8_t* data, std::size_t count,
                      std::int64_t offset);

// Writes the whole block buffer at block_number, then moves to the next block.
void write_full_block(BlockFile& file);

// Stores one byte in the block buffer; a completed block is written at once.
inline void store_byte(BlockFile& file, std::uint8_t byte) {
    file.block[file.position - 1] = byte;
    if (++file.position > kBlockSize) write_full_block(file);
}

// As put_bits on the GopBuffer: the n low bits of value (n 0 ... 32, n <= free_bits).
inline void put_bits(BlockFile& file, std::int32_t value, int n) {
    assert(n >= 0 && n <= file.free_bits);
    file.free_bits -= n;
    const std::uint64_t low = static_cast<std::uint32_t>(value) & ((std::uint64_t{1} << n) - 1);
    file.accumulator |= static_cast<std::uint32_t>(low << file.free_bits);
    while (file.free_bits <= 24) {
        store_byte(file, static_cast<std::uint8_t>(file.accumulator >> 24));
        file.accumulator <<= 8;
        file.free_bits += 8;
    }
}

// Four put_bits of 8 bits, most significant byte first.
void put_word32(BlockFile& file, std::int32_t value);

// Writes the whole block buffer (4096 bytes) at block_number, without moving on,
// so a statistics file always consists of whole blocks. Pending bits stay unwritten.
void write_current_block(BlockFile& file);

}  // namespace vomex
