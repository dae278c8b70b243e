// Portable reference of the transfers and the element-wise arithmetic: one
// element at a time, written for clarity. It also serves the 64-bit path.
#include <cstddef>
#include <cstring>

#include "dsp/kernel_init.h"

namespace vomex {
namespace {

// Pitches count elements of T, not bytes: pointer arithmetic scales them, and only the memcpy
// length needs sizeof(T). Source and destination rows must not overlap.
template <typename T>
void copy_rows(const T* src, std::ptrdiff_t src_pitch, T* dst, std::ptrdiff_t dst_pitch, int width,
               int rows) {
    for (int j = 0; j < rows; ++j) {
        std::memcpy(dst + j * dst_pitch, src + j * src_pitch, sizeof(T) * width);
    }
}

std::ptrdiff_t offset(int x, int y, int pitch) {
    // Widening y first keeps the product out of int: y = 40000 with pitch 60000 gives 2400000000,
    // past the 32-bit limit.
    return static_cast<std::ptrdiff_t>(y) * pitch + x;
}

void fetch_block_8x8(const std::uint8_t* plane, std::uint8_t* block, int x, int y, int pitch) {
    copy_rows(plane + offset(x, y, pitch), pitch, block, 8, 8, 8);
}

void fetch_block_16x16(const std::uint8_t* plane, std::uint8_t* block, int x, int y, int pitch) {
    copy_rows(plane + offset(x, y, pitch), pitch, block, 16, 16, 16);
}

void fetch_words_8x8(const std::int16_t* plane, std::int16_t* block, int x, int y, int pitch) {
    copy_rows(plane + offset(x, y, pitch), pitch, block, 8, 8, 8);
}

void store_block_8x8(std::uint8_t* plane, const std::uint8_t* block, int x, int y, int pitch) {
    copy_rows(block, 8, plane + offset(x, y, pitch), pitch, 8, 8);
}

void store_block_16x16(std::uint8_t* plane, const std::uint8_t* block, int x, int y, int pitch) {
    copy_rows(block, 16, plane + offset(x, y, pitch), pitch, 16, 16);
}

void copy_bytes(const std::uint8_t* src, std::uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = src[i];
}

// Wraps modulo 256 instead of saturating: 250 + 10 = 260 is stored as 4.
void add_byte_constant(std::uint8_t* buf, std::uint8_t v, int n) {
    for (int i = 0; i < n; ++i) buf[i] = static_cast<std::uint8_t>(buf[i] + v);
}

// Wraps below zero as well: 5 - 10 = -5 is stored as 251.
void subtract_byte_constant(std::uint8_t* buf, std::uint8_t v, int n) {
    for (int i = 0; i < n; ++i) buf[i] = static_cast<std::uint8_t>(buf[i] - v);
}

// Conversions to int16_t below wrap modulo 2^16 (defined since C++20).
void add_word_constant(std::int16_t* buf, std::int16_t v, int n) {
    for (int i = 0; i < n; ++i) buf[i] = static_cast<std::int16_t>(buf[i] + v);
}

void add_words(std::int16_t* a, const std::int16_t* b, int n) {
    for (int i = 0; i < n; ++i) a[i] = static_cast<std::int16_t>(a[i] + b[i]);
}

void subtract_words(std::int16_t* a, const std::int16_t* b, int n) {
    for (int i = 0; i < n; ++i) a[i] = static_cast<std::int16_t>(a[i] - b[i]);
}

// The shift is arithmetic and rounds towards minus infinity, so -5 becomes -2, where a division by
// 4 would give -1.
void shift_words_right_2(std::int16_t* buf, int n) {
    for (int i = 0; i < n; ++i) buf[i] = static_cast<std::int16_t>(buf[i] >> 2);
}

// Zero-extends, so the results lie in 0 ... 255 and byte 200 stays 200.
void widen_bytes_to_words(const std::uint8_t* src, std::int16_t* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = src[i];
}

void pack_words_to_bytes(const std::int16_t* src, std::uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i) {
        // Clamps rather than wraps: -5 becomes 0 and 300 becomes 255, where a plain cast would
        // give 251 and 44.
        const int v = src[i];
        dst[i] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

void fill_words(std::int16_t* buf, std::int16_t v, int n) {
    for (int i = 0; i < n; ++i) buf[i] = v;
}

void average_bytes(std::uint8_t* a, const std::uint8_t* b, int n) {
    // The sum is formed in int, so 255 + 255 + 1 does not overflow a byte, and halves round up: 10
    // and 11 average to 11.
    for (int i = 0; i < n; ++i) a[i] = static_cast<std::uint8_t>((a[i] + b[i] + 1) >> 1);
}

void average_bytes_64(std::uint8_t* a, const std::uint8_t* b) {
    average_bytes(a, b, 64);
}
void average_bytes_256(std::uint8_t* a, const std::uint8_t* b) {
    average_bytes(a, b, 256);
}

}  // namespace

void init_pixel_portable(DspKernels& k) {
    VOMEX_SET_ALL_PIXEL_ENTRIES(k);
}

}  // namespace vomex
