#include "app/terminal_preview.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/preview_bitmap.h"

namespace vomex {
namespace {

// A width x height bitmap image of one colour.
PreviewImage plain_image(int width, int height, int aspect_ratio_code, Rgb colour) {
    std::vector<std::uint8_t> y(static_cast<std::size_t>(width * height));
    std::vector<std::uint8_t> chroma(static_cast<std::size_t>(width * height / 4));
    PreviewImage image;
    image.bitmap.resize(bitmap_file_size(width, height));
    build_preview_bitmap({y.data(), chroma.data(), chroma.data(), width, height}, image.bitmap);
    for (std::size_t i = kBitmapHeaderBytes; i + 2 < image.bitmap.size(); i += 3) {
        image.bitmap[i] = colour.b;
        image.bitmap[i + 1] = colour.g;
        image.bitmap[i + 2] = colour.r;
    }
    image.width = width;
    image.height = height;
    image.aspect_ratio_code = aspect_ratio_code;
    image.generation = 1;
    return image;
}

bool is(Rgb c, Rgb expected) {
    return c.r == expected.r && c.g == expected.g && c.b == expected.b;
}

TEST(TerminalPreview, PictureSitsWhereTheWindowGeometryPutsIt) {
    // 21 x 15 cells are 21 x 30 pixels, the designed 210 x 150 area scaled by
    // 0.1 and 0.2: a square picture at zoom 1 is 21 x 21 pixels from pixel row
    // trunc(0.2 * 289) - 10 - trunc(0.2 * 214) = 5 down to row 25.
    const Rgb red{255, 0, 0};
    const std::vector<PreviewCell> cells = preview_cells(plain_image(16, 16, 1, red), 21, 15, 1);
    ASSERT_EQ(cells.size(), 21u * 15u);
    for (int row = 0; row < 15; ++row) {
        for (int column = 0; column < 21; ++column) {
            const PreviewCell& cell = cells[static_cast<std::size_t>(row * 21 + column)];
            EXPECT_EQ(is(cell.top, red), 2 * row >= 5 && 2 * row <= 25) << row << " " << column;
            EXPECT_EQ(is(cell.bottom, red), 2 * row + 1 >= 5 && 2 * row + 1 <= 25)
                << row << " " << column;
        }
    }
    // Zoom 5 is wider than the area: clipped, it fills every column.
    const std::vector<PreviewCell> zoomed = preview_cells(plain_image(16, 16, 3, red), 21, 15, 5);
    for (int column = 0; column < 21; ++column) {
        EXPECT_TRUE(is(zoomed[static_cast<std::size_t>(7 * 21 + column)].top, red)) << column;
    }
    // No picture yet: all black.
    for (const PreviewCell& cell : preview_cells(PreviewImage{}, 21, 15, 1)) {
        EXPECT_TRUE(is(cell.top, {0, 0, 0}) && is(cell.bottom, {0, 0, 0}));
    }
}

TEST(TerminalPreview, NearestOf256Colours) {
    struct Case {
        Rgb colour;
        int index;
    };
    const Case cases[] = {
        {{0, 0, 0}, 16},    {{255, 255, 255}, 231}, {{255, 0, 0}, 196},
        {{0, 95, 135}, 24}, {{128, 128, 128}, 244},  // the grey ramp is nearer than the cube
        {{8, 8, 8}, 232},   {{100, 0, 0}, 52},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_palette_colour(c.colour), c.index)
            << int(c.colour.r) << " " << int(c.colour.g) << " " << int(c.colour.b);
    }
}

}  // namespace
}  // namespace vomex
