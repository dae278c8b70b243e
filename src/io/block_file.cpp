/*
 * Moves bits to disk through a one-block buffer: put_bits gathers them in the accumulator,
 * store_byte fills the block, and write_full_block sends it to its own offset and advances.
 * Closing flushes nothing, so bits still in the accumulator and a partly filled block must be
 * padded and written by the caller first.
 */
#include "io/block_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vomex {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

std::error_code create_block_file(BlockFile& file, const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return {errno, std::generic_category()};
    file.file = FileHandle(fd);
    file.path = path;
    reset_for_writing(file);
    return {};
}

void close_block_file(BlockFile& file) {
    if (!file.file.is_open()) return;
    // Released before the result is known, so the throw leaves an empty handle and the destructor
    // can't close the same number again.
    if (::close(file.file.release()) != 0) {
        throw write_failure("write error on " + file.path + ": " + std::strerror(errno));
    }
}

void reset_for_writing(BlockFile& file) {
    file.accumulator = 0;
    file.free_bits = 32;
    file.position = 1;
    file.block_number = 1;
    file.end_of_file = false;
    file.read_errno = 0;
}

void write_file_bytes(BlockFile& file, const std::uint8_t* data, std::size_t count,
                      std::int64_t offset) {
    bool positional = true;
    while (count > 0) {
        ssize_t written = positional ? ::pwrite(file.file.get(), data, count, offset)
                                     : ::write(file.file.get(), data, count);
        if (written < 0 && errno == ESPIPE && positional) {
            // A pipe or terminal: blocks arrive in order, so plain writes land alike.
            positional = false;
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that returns 0 sets no errno, so a full disk is reported instead.
            const int error = written < 0 ? errno : ENOSPC;
            throw write_failure("write error on " + file.path + ": " + std::strerror(error));
        }
        data += written;
        count -= static_cast<std::size_t>(written);
        offset += written;
    }
}

void write_full_block(BlockFile& file) {
    write_current_block(file);
    ++file.block_number;
    file.position = 1;
}

void put_word32(BlockFile& file, std::int32_t value) {
    // Shifting a negative value brings in sign bits, which put_bits masks off: -2 goes out as FF
    // FF FF FE.
    put_bits(file, value >> 24, 8);
    put_bits(file, value >> 16, 8);
    put_bits(file, value >> 8, 8);
    put_bits(file, value, 8);
}

void write_current_block(BlockFile& file) {
    // Widened before the product, since block 524289 starts at byte 2147483648, past the 32-bit
    // range.
    write_file_bytes(file, file.block.data(), kBlockSize,
                     static_cast<std::int64_t>(file.block_number - 1) * kBlockSize);
}

}  // namespace vomex
