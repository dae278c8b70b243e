#include "app/preview_bitmap.h"

#include <algorithm>

namespace vomex {
namespace {

void put_u16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
    put_u16(at, value & 0xFFFF);
    put_u16(at + 2, value >> 16);
}

std::uint8_t clamp_byte(std::int32_t value) {
    return static_cast<std::uint8_t>(std::clamp<std::int32_t>(value, 0, 255));
}

void write_headers(std::uint8_t* h, int width, int height) {
    const auto image_bytes = static_cast<std::uint32_t>(3 * width * height);
    h[0] = 'B';
    h[1] = 'M';
    put_u32(h + 2, static_cast<std::uint32_t>(kBitmapHeaderBytes) + image_bytes);
    put_u32(h + 6, 0);  // two reserved words
    put_u32(h + 10, kBitmapHeaderBytes);
    put_u32(h + 14, 40);
    put_u32(h + 18, static_cast<std::uint32_t>(width));
    put_u32(h + 22, static_cast<std::uint32_t>(height));  // positive: rows bottom-up
    put_u16(h + 26, 1);                                   // planes
    put_u16(h + 28, 24);                                  // bits per pixel
    put_u32(h + 30, 0);                                   // no compression
    put_u32(h + 34, image_bytes);
    put_u32(h + 38, kBitmapPixelsPerMetre);
    put_u32(h + 42, kBitmapPixelsPerMetre);
    put_u32(h + 46, 0);  // colours used
    put_u32(h + 50, 0);  // important colours
}

}  // namespace

Rgb yuv_to_rgb(int y, int u, int v) {
    // Right shifts of negative values round toward minus infinity in C++20.
    const std::int32_t c = 76284 * y - 1220544;
    const std::int32_t du = u - 128;
    const std::int32_t dv = v - 128;
    return {clamp_byte((c + 104595 * dv) >> 16), clamp_byte((c - 53281 * dv - 25625 * du) >> 16),
            clamp_byte((c + 132252 * du) >> 16)};
}

std::size_t bitmap_file_size(int width, int height) {
    return kBitmapHeaderBytes +
           std::size_t{3} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

void build_preview_bitmap(const PreviewPicture& p, std::span<std::uint8_t> out) {
    write_headers(out.data(), p.width, p.height);
    const int chroma_width = p.width / 2;
    std::uint8_t* pixels = out.data() + kBitmapHeaderBytes;
    for (int y = 0; y < p.height; ++y) {
        const std::uint8_t* luma = p.y + static_cast<std::ptrdiff_t>(y) * p.width;
        const std::uint8_t* cb = p.u + static_cast<std::ptrdiff_t>(y / 2) * chroma_width;
        const std::uint8_t* cr = p.v + static_cast<std::ptrdiff_t>(y / 2) * chroma_width;
        std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(p.height - 1 - y) * 3 * p.width;
        for (int x = 0; x < p.width; ++x) {
            const Rgb rgb = yuv_to_rgb(luma[x], cb[x / 2], cr[x / 2]);
            row[3 * x] = rgb.b;
            row[3 * x + 1] = rgb.g;
            row[3 * x + 2] = rgb.r;
        }
    }
}

}  // namespace vomex
