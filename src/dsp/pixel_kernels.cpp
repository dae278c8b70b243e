/*
 * Forwards each public pixel function to the entry of the same name in the table that path()
 * selects for the current kernel level. The wrappers hold no state and pass their arguments on
 * unchanged, without checking pointers, coordinates or lengths. Results come back through the
 * caller's buffer or out-parameter.
 */
#include "dsp/pixel_kernels.h"

#include "dsp/cpu_level.h"
#include "dsp/pixel_paths.h"

namespace vomex {
namespace {

// Nothing is cached here, so a changed level takes effect at the next call, and two kernels called
// in a row may come from different tables.
const PixelKernels& path() {
    return pixel_kernels_for_level(kernel_level());
}

}  // namespace

void fetch_block_8x8(const std::uint8_t* plane, std::uint8_t* block, int x, int y, int pitch) {
    path().fetch_block_8x8(plane, block, x, y, pitch);
}

void fetch_block_16x16(const std::uint8_t* plane, std::uint8_t* block, int x, int y, int pitch) {
    path().fetch_block_16x16(plane, block, x, y, pitch);
}

// An entry of its own, apart from fetch_block_16x16, so that a path can supply a different loader
// for unaligned rows, as pixel_sse3 does.
void fetch_block_16x16_any(const std::uint8_t* plane, std::uint8_t* block, int x, int y,
                           int pitch) {
    path().fetch_block_16x16_any(plane, block, x, y, pitch);
}

void fetch_words_8x8(const std::int16_t* plane, std::int16_t* block, int x, int y, int pitch) {
    path().fetch_words_8x8(plane, block, x, y, pitch);
}

void store_block_8x8(std::uint8_t* plane, const std::uint8_t* block, int x, int y, int pitch) {
    path().store_block_8x8(plane, block, x, y, pitch);
}

void store_block_16x16(std::uint8_t* plane, const std::uint8_t* block, int x, int y, int pitch) {
    path().store_block_16x16(plane, block, x, y, pitch);
}

void copy_bytes(const std::uint8_t* src, std::uint8_t* dst, int n) {
    path().copy_bytes(src, dst, n);
}

// With v = 10 a byte of 250 becomes 4, which is 260 modulo 256.
void add_byte_constant(std::uint8_t* buf, std::uint8_t v, int n) {
    path().add_byte_constant(buf, v, n);
}

void subtract_byte_constant(std::uint8_t* buf, std::uint8_t v, int n) {
    path().subtract_byte_constant(buf, v, n);
}

void add_word_constant(std::int16_t* buf, std::int16_t v, int n) {
    path().add_word_constant(buf, v, n);
}

void add_words(std::int16_t* a, const std::int16_t* b, int n) {
    path().add_words(a, b, n);
}

void subtract_words(std::int16_t* a, const std::int16_t* b, int n) {
    path().subtract_words(a, b, n);
}

// A word of -5 becomes -2, where a division by 4 would give -1.
void shift_words_right_2(std::int16_t* buf, int n) {
    path().shift_words_right_2(buf, n);
}

void widen_bytes_to_words(const std::uint8_t* src, std::int16_t* dst, int n) {
    path().widen_bytes_to_words(src, dst, n);
}

// Words outside the byte range saturate instead of wrapping: 300 becomes 255 and -7 becomes 0.
void pack_words_to_bytes(const std::int16_t* src, std::uint8_t* dst, int n) {
    path().pack_words_to_bytes(src, dst, n);
}

void fill_words(std::int16_t* buf, std::int16_t v, int n) {
    path().fill_words(buf, v, n);
}

// The added 1 rounds halves up: bytes 1 and 2 average to (1 + 2 + 1) >> 1 = 2.
void average_bytes_64(std::uint8_t* a, const std::uint8_t* b) {
    path().average_bytes_64(a, b);
}

void average_bytes_256(std::uint8_t* a, const std::uint8_t* b) {
    path().average_bytes_256(a, b);
}

void sad_block_8x8(const std::uint8_t* a, const std::uint8_t* b, std::int32_t& out) {
    path().sad_block_8x8(a, b, out);
}

// The 32-bit result can hold the worst case, 255 per byte, for n up to 8421504.
void sad_buffer(const std::uint8_t* a, const std::uint8_t* b, int n, std::int32_t& out) {
    path().sad_buffer(a, b, n, out);
}

void sad_at(const std::uint8_t* plane, int x, int y, int pitch, const std::uint8_t* block,
            std::int32_t& out) {
    path().sad_at(plane, x, y, pitch, block, out);
}

void block_variance(const std::uint8_t* block, std::int32_t& out) {
    path().block_variance(block, out);
}

}  // namespace vomex
