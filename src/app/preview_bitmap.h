// The preview picture as a complete 24-bit bitmap file image: the 14-byte file
// header, the 40-byte information header and the pixels, rows bottom-up, each
// pixel blue, green, red.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "passes/status_report.h"

namespace vomex {

inline constexpr std::size_t kBitmapHeaderBytes = 54;
inline constexpr int kBitmapPixelsPerMetre = 2835;

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

// One sample triple in integer arithmetic: c = 76284 Y - 1220544, then
// (c + k (V - 128) ...) >> 16 with the shift rounding toward minus infinity,
// each result clamped to 0 ... 255.
Rgb yuv_to_rgb(int y, int u, int v);

// 54 + 3 x width x height; width is a multiple of 16, so rows need no padding.
std::size_t bitmap_file_size(int width, int height);

// Writes the bitmap file image of the 4:2:0 picture into out, which holds at
// least bitmap_file_size bytes.
void build_preview_bitmap(const PreviewPicture& picture, std::span<std::uint8_t> out);

}  // namespace vomex
