// Block transfers, element-wise pixel arithmetic, SAD and variance.
//
// Every entry point reads kernel_level() on each call and takes the matching
// code path (see pixel_paths.h); all paths give identical results.
//
// Planes are 8-bit (or 16-bit for the word kernels) with the sample (x, y) at
// y * pitch + x, counted in elements. Block buffers are contiguous: 8x8 bytes
// (64), 16x16 bytes (256), 8x8 words (64). The SIMD paths use unaligned loads,
// so buffers and plane rows need no particular alignment.
//
// Lengths n are element counts. Callers pass multiples of the SIMD width (16
// bytes, 8 words, 128 bytes for sad_buffer); any other n >= 0 is also handled
// exactly, only without the fast path for the remainder.
#pragma once

#include <cstdint>

namespace vomex {

// --- Block transfers: plane <-> contiguous block at (x, y). ---
void fetch_block_8x8(const std::uint8_t* plane, std::uint8_t* block, int x, int y, int pitch);
// For macroblocks at their own position (x a multiple of 16).
void fetch_block_16x16(const std::uint8_t* plane, std::uint8_t* block, int x, int y, int pitch);
// For displaced reference blocks at any x.
void fetch_block_16x16_any(const std::uint8_t* plane, std::uint8_t* block, int x, int y, int pitch);
void fetch_words_8x8(const std::int16_t* plane, std::int16_t* block, int x, int y, int pitch);
void store_block_8x8(std::uint8_t* plane, const std::uint8_t* block, int x, int y, int pitch);
void store_block_16x16(std::uint8_t* plane, const std::uint8_t* block, int x, int y, int pitch);

// --- Element-wise arithmetic, in place in the first buffer. ---
// Byte arithmetic wraps modulo 256, word arithmetic modulo 65536.
void copy_bytes(const std::uint8_t* src, std::uint8_t* dst, int n);
void add_byte_constant(std::uint8_t* buf, std::uint8_t v, int n);
void subtract_byte_constant(std::uint8_t* buf, std::uint8_t v, int n);
void add_word_constant(std::int16_t* buf, std::int16_t v, int n);
void add_words(std::int16_t* a, const std::int16_t* b, int n);
void subtract_words(std::int16_t* a, const std::int16_t* b, int n);
// Arithmetic shift: negative values round toward minus infinity.
void shift_words_right_2(std::int16_t* buf, int n);
// Zero-extends each byte.
void widen_bytes_to_words(const std::uint8_t* src, std::int16_t* dst, int n);
// Clamps each word to 0 ... 255.
void pack_words_to_bytes(const std::int16_t* src, std::uint8_t* dst, int n);
void fill_words(std::int16_t* buf, std::int16_t v, int n);
// a[i] = (a[i] + b[i] + 1) >> 1 over 64 or 256 bytes.
void average_bytes_64(std::uint8_t* a, const std::uint8_t* b);
void average_bytes_256(std::uint8_t* a, const std::uint8_t* b);

// --- Measures, result through a 32-bit out-parameter. ---
// Sum of |a[i] - b[i]| over 64 bytes.
void sad_block_8x8(const std::uint8_t* a, const std::uint8_t* b, std::int32_t& out);
// Sum of |a[i] - b[i]| over n bytes (whole planes or one 256-byte block).
void sad_buffer(const std::uint8_t* a, const std::uint8_t* b, int n, std::int32_t& out);
// Sum over the 16x16 block of |plane(x + i, y + j) - block[16j + i]|; all 16
// rows of 16 bytes at (x, y) must lie inside the plane.
void sad_at(const std::uint8_t* plane, int x, int y, int pitch, const std::uint8_t* block,
            std::int32_t& out);
// 256 times the variance of a 16x16 block: sum(x^2) - floor(sum(x)^2 / 256).
void block_variance(const std::uint8_t* block, std::int32_t& out);

}  // namespace vomex
