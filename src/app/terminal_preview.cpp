#include "app/terminal_preview.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/preview_geometry.h"

namespace vomex {
namespace {

// The designed preview area is 210 x 150 pixels of the layout.
constexpr float kAreaWidth = 210.0f;
constexpr float kAreaHeight = 150.0f;

constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

int nearest_cube_index(int value) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        if (std::abs(kCubeLevels[i] - value) < std::abs(kCubeLevels[best] - value)) best = i;
    }
    return best;
}

int distance(Rgb a, int r, int g, int b) {
    const int dr = a.r - r;
    const int dg = a.g - g;
    const int db = a.b - b;
    return dr * dr + dg * dg + db * db;
}

// The mean colour of source pixels [x0, x1) x [y0, y1), y counted from the top.
Rgb mean_colour(const PreviewImage& image, int x0, int x1, int y0, int y1) {
    std::uint32_t r = 0;
    std::uint32_t g = 0;
    std::uint32_t b = 0;
    const std::uint8_t* pixels = image.bitmap.data() + kBitmapHeaderBytes;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row =
            pixels + static_cast<std::ptrdiff_t>(image.height - 1 - y) * 3 * image.width;
        for (int x = x0; x < x1; ++x) {
            b += row[3 * x];
            g += row[3 * x + 1];
            r += row[3 * x + 2];
        }
    }
    const auto n = static_cast<std::uint32_t>((x1 - x0) * (y1 - y0));
    return {static_cast<std::uint8_t>(r / n), static_cast<std::uint8_t>(g / n),
            static_cast<std::uint8_t>(b / n)};
}

// Source span [first, last) of destination pixel p of a destination d long
// drawn from a source s long.
void source_span(int p, int d, int s, int& first, int& last) {
    first = static_cast<int>(static_cast<long long>(p) * s / d);
    last = std::max(first + 1, static_cast<int>(static_cast<long long>(p + 1) * s / d));
    last = std::min(last, s);
}

}  // namespace

int nearest_palette_colour(Rgb c) {
    const int ri = nearest_cube_index(c.r);
    const int gi = nearest_cube_index(c.g);
    const int bi = nearest_cube_index(c.b);
    const int cube = 16 + 36 * ri + 6 * gi + bi;
    const int cube_distance = distance(c, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
    const int mean = (c.r + c.g + c.b) / 3;
    const int step = std::clamp((mean - 8 + 5) / 10, 0, 23);  // greys 8, 18, ... 238
    const int grey = 8 + 10 * step;
    return distance(c, grey, grey, grey) < cube_distance ? 232 + step : cube;
}

std::vector<PreviewCell> preview_cells(const PreviewImage& image, int columns, int rows, int zoom) {
    std::vector<PreviewCell> cells(static_cast<std::size_t>(std::max(columns * rows, 0)));
    if (image.width <= 0 || image.height <= 0 || columns <= 0 || rows <= 0) return cells;
    const int area_height = 2 * rows;
    const PreviewGeometry g = preview_geometry(static_cast<float>(columns) / kAreaWidth,
                                               static_cast<float>(area_height) / kAreaHeight, zoom,
                                               image.aspect_ratio_code);
    const PixelRect& d = g.destination;
    if (d.width <= 0 || d.height <= 0) return cells;
    for (int py = 0; py < area_height; ++py) {
        const int dy = py + g.area.y - d.y;
        if (dy < 0 || dy >= d.height) continue;
        int y0 = 0;
        int y1 = 0;
        source_span(dy, d.height, image.height, y0, y1);
        for (int px = 0; px < columns; ++px) {
            const int dx = px + g.area.x - d.x;
            if (dx < 0 || dx >= d.width) continue;
            int x0 = 0;
            int x1 = 0;
            source_span(dx, d.width, image.width, x0, x1);
            PreviewCell& cell = cells[static_cast<std::size_t>((py / 2) * columns + px)];
            (py % 2 == 0 ? cell.top : cell.bottom) = mean_colour(image, x0, x1, y0, y1);
        }
    }
    return cells;
}

}  // namespace vomex
