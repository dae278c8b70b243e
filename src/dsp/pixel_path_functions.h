// Functions of each kernel path, gathered into tables by pixel_paths.cpp.
// Internal to dsp/: everything else goes through pixel_kernels.h or the tables.
#pragma once

#include <cstdint>

namespace vomex::pixel_portable {

// These functions share names and parameters with the public ones in vomex, so the separate
// namespace is what keeps the two sets of definitions from clashing at link time. A block at x =
// 8, y = 2 in a plane of pitch 720 starts at element 2 * 720 + 8 = 1448.
void fetch_block_8x8(const std::uint8_t* plane, std::uint8_t* block, int x, int y, int pitch);
void fetch_block_16x16(const std::uint8_t* plane, std::uint8_t* block, int x, int y, int pitch);
// The pitch counts words, not bytes, so one row down is 2 * pitch bytes further on.
void fetch_words_8x8(const std::int16_t* plane, std::int16_t* block, int x, int y, int pitch);
void store_block_8x8(std::uint8_t* plane, const std::uint8_t* block, int x, int y, int pitch);
void store_block_16x16(std::uint8_t* plane, const std::uint8_t* block, int x, int y, int pitch);

void copy_bytes(const std::uint8_t* src, std::uint8_t* dst, int n);
// The functions that take n must also handle 0 and lengths that are no multiple of a vector width,
// with the same results as the other paths.
void add_byte_constant(std::uint8_t* buf, std::uint8_t v, int n);
void subtract_byte_constant(std::uint8_t* buf, std::uint8_t v, int n);
void add_word_constant(std::int16_t* buf, std::int16_t v, int n);
void add_words(std::int16_t* a, const std::int16_t* b, int n);
void subtract_words(std::int16_t* a, const std::int16_t* b, int n);
void shift_words_right_2(std::int16_t* buf, int n);
void widen_bytes_to_words(const std::uint8_t* src, std::int16_t* dst, int n);
void pack_words_to_bytes(const std::int16_t* src, std::uint8_t* dst, int n);
void fill_words(std::int16_t* buf, std::int16_t v, int n);
void average_bytes_64(std::uint8_t* a, const std::uint8_t* b);
void average_bytes_256(std::uint8_t* a, const std::uint8_t* b);

void sad_block_8x8(const std::uint8_t* a, const std::uint8_t* b, std::int32_t& out);
void sad_buffer(const std::uint8_t* a, const std::uint8_t* b, int n, std::int32_t& out);
// The largest sum is 256 * 255 = 65280, which no longer fits a signed 16-bit value.
void sad_at(const std::uint8_t* plane, int x, int y, int pitch, const std::uint8_t* block,
            std::int32_t& out);
// For a block of 255s, sum(x) is 65280 and its square 4261478400, beyond a signed 32-bit integer
// but within an unsigned one. Divided by 256 that is 16646400, equal to sum(x^2), so the result is
// 0.
void block_variance(const std::uint8_t* block, std::int32_t& out);

}  // namespace vomex::pixel_portable

#if defined(__x86_64__)

// 128-bit path.
namespace vomex::pixel_sse2 {

// This namespace exists only on x86-64, so code that names it needs the same guard.
void fetch_block_8x8(const std::uint8_t* plane, std::uint8_t* block, int x, int y, int pitch);
void store_block_8x8(std::uint8_t* plane, const std::uint8_t* block, int x, int y, int pitch);
// There is no fetch_block_16x16_any in this namespace or the portable one. This function takes the
// same parameters and must accept an x that is not a multiple of 16 if it is to fill that entry as
// well.
void fetch_block_16x16(const std::uint8_t* plane, std::uint8_t* block, int x, int y, int pitch);
void fetch_words_8x8(const std::int16_t* plane, std::int16_t* block, int x, int y, int pitch);
void store_block_16x16(std::uint8_t* plane, const std::uint8_t* block, int x, int y, int pitch);

void copy_bytes(const std::uint8_t* src, std::uint8_t* dst, int n);
void add_byte_constant(std::uint8_t* buf, std::uint8_t v, int n);
void subtract_byte_constant(std::uint8_t* buf, std::uint8_t v, int n);
void add_word_constant(std::int16_t* buf, std::int16_t v, int n);
void add_words(std::int16_t* a, const std::int16_t* b, int n);
void subtract_words(std::int16_t* a, const std::int16_t* b, int n);
void shift_words_right_2(std::int16_t* buf, int n);
void widen_bytes_to_words(const std::uint8_t* src, std::int16_t* dst, int n);
void pack_words_to_bytes(const std::int16_t* src, std::uint8_t* dst, int n);
void fill_words(std::int16_t* buf, std::int16_t v, int n);
void average_bytes_64(std::uint8_t* a, const std::uint8_t* b);
void average_bytes_256(std::uint8_t* a, const std::uint8_t* b);

// At most 64 * 255 = 16320.
void sad_block_8x8(const std::uint8_t* a, const std::uint8_t* b, std::int32_t& out);
void sad_buffer(const std::uint8_t* a, const std::uint8_t* b, int n, std::int32_t& out);
void sad_at(const std::uint8_t* plane, int x, int y, int pitch, const std::uint8_t* block,
            std::int32_t& out);
void block_variance(const std::uint8_t* block, std::int32_t& out);

}  // namespace vomex::pixel_sse2

// The two kernels that read 16 unaligned picture bytes per row.
namespace vomex::pixel_sse3 {

// Only these two functions exist for this path, so a table for it has to take its other entries
// from another path.
void fetch_block_16x16_any(const std::uint8_t* plane, std::uint8_t* block, int x, int y, int pitch);
// Has to give the same sum as the portable and 128-bit versions, since the paths are
// interchangeable.
void sad_at(const std::uint8_t* plane, int x, int y, int pitch, const std::uint8_t* block,
            std::int32_t& out);

}  // namespace vomex::pixel_sse3

#endif
