// Most-significant-bit-first reader over one start-code chunk of an MPEG-2
// video elementary stream. Bits past the end of the chunk read as 0, which is
// what a decoder sees before the next start code prefix; reading them is
// detected through overrun().
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace vomex::analysis {

// A stream the parser cannot follow; the message names the byte offset.
class StreamSyntaxError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class BitReader {
  public:
    // `base_offset` is the chunk's byte offset in the whole stream, for messages.
    BitReader(std::span<const std::uint8_t> bytes, std::int64_t base_offset)
        : bytes_(bytes), base_offset_(base_offset) {}

    // The next n bits (n = 1 ... 32) without consuming them.
    std::uint32_t peek(int n) const {
        const std::int64_t byte = position_ >> 3;
        std::uint64_t window = 0;
        for (int k = 0; k < 8; ++k) {
            const std::int64_t at = byte + k;
            const std::uint64_t value = at < static_cast<std::int64_t>(bytes_.size())
                                            ? bytes_[static_cast<std::size_t>(at)]
                                            : 0;
            window = (window << 8) | value;
        }
        window <<= (position_ & 7);
        return static_cast<std::uint32_t>(window >> (64 - n));
    }

    void skip(int n) { position_ += n; }

    std::uint32_t read(int n) {
        const std::uint32_t value = peek(n);
        position_ += n;
        return value;
    }

    bool read_flag() { return read(1) != 0; }

    // Bits consumed since the start of the chunk.
    std::int64_t position() const { return position_; }
    std::int64_t size_bits() const { return static_cast<std::int64_t>(bytes_.size()) * 8; }
    bool overrun() const { return position_ > size_bits(); }

    // True when every bit from the current position to the chunk's end is 0.
    bool only_zeros_left() const {
        for (std::int64_t p = position_; p < size_bits(); p += 8) {
            const auto byte = static_cast<std::size_t>(p >> 3);
            const int used = static_cast<int>(p & 7);
            if ((bytes_[byte] & (0xFF >> used)) != 0) return false;
            p -= used;
        }
        return true;
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw StreamSyntaxError(what + " at byte " +
                                std::to_string(base_offset_ + (position_ >> 3)));
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::int64_t base_offset_ = 0;
    std::int64_t position_ = 0;
};

}  // namespace vomex::analysis
