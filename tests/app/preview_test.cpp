#include "app/preview.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "app/controls.h"
#include "app/preview_bitmap.h"
#include "app/preview_controls.h"
#include "app/preview_geometry.h"
#include "app/status_window.h"

namespace vomex {
namespace {

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Values worked out by hand from c = 76284 Y - 1220544 and the three
// weighted sums shifted right by 16 (toward minus infinity), then clamped.
TEST(PreviewBitmap, ConversionOfSingleSamples) {
    struct Case {
        int y, u, v;
        Rgb rgb;
    };
    const Case cases[] = {
        {16, 128, 128, {0, 0, 0}},         // c = 0
        {235, 128, 128, {254, 254, 254}},  // 16706196 >> 16 = 254
        {255, 128, 128, {255, 255, 255}},  // 278 clamped
        {100, 90, 200, {212, 54, 21}},     // 13938696, 3545374, 1382280 >> 16
        {200, 255, 128, {214, 164, 255}},  // blue 470 clamped
        {0, 0, 0, {0, 135, 0}},            // red and blue negative, clamped to 0
        {0, 255, 255, {184, 0, 237}},      // green -11241606 >> 16 = -172, clamped
        {16, 128, 127, {0, 0, 0}},         // red -104595 >> 16 = -2, not -1 or a wrap
    };
    for (const Case& c : cases) {
        const Rgb rgb = yuv_to_rgb(c.y, c.u, c.v);
        EXPECT_EQ(rgb.r, c.rgb.r) << c.y << " " << c.u << " " << c.v;
        EXPECT_EQ(rgb.g, c.rgb.g) << c.y << " " << c.u << " " << c.v;
        EXPECT_EQ(rgb.b, c.rgb.b) << c.y << " " << c.u << " " << c.v;
    }
}

TEST(PreviewBitmap, HeadersAndBottomUpRows) {
    // 16 x 2: the top row black, the bottom row near white; chroma neutral
    // except the first sample pair, which tints the first two columns.
    std::array<std::uint8_t, 32> y{};
    for (int x = 0; x < 16; ++x) {
        y[static_cast<std::size_t>(x)] = 16;
        y[static_cast<std::size_t>(16 + x)] = 235;
    }
    std::array<std::uint8_t, 8> u{};
    std::array<std::uint8_t, 8> v{};
    u.fill(128);
    v.fill(128);
    u[0] = 90;
    v[0] = 200;
    y[0] = 100;
    std::vector<std::uint8_t> b(bitmap_file_size(16, 2));
    ASSERT_EQ(b.size(), 150u);
    build_preview_bitmap({y.data(), u.data(), v.data(), 16, 2}, b);

    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(u32(b, 2), 150u);
    EXPECT_EQ(u32(b, 6), 0u);
    EXPECT_EQ(u32(b, 10), 54u);
    EXPECT_EQ(u32(b, 14), 40u);
    EXPECT_EQ(u32(b, 18), 16u);
    EXPECT_EQ(u32(b, 22), 2u);
    EXPECT_EQ(u16(b, 26), 1u);
    EXPECT_EQ(u16(b, 28), 24u);
    EXPECT_EQ(u32(b, 30), 0u);
    EXPECT_EQ(u32(b, 34), 96u);
    EXPECT_EQ(u32(b, 38), 2835u);
    EXPECT_EQ(u32(b, 42), 2835u);
    EXPECT_EQ(u32(b, 46), 0u);
    EXPECT_EQ(u32(b, 50), 0u);

    // The first stored row is the picture's bottom row, pixels blue, green, red.
    const std::size_t bottom = 54;
    const std::size_t top = 54 + 48;
    EXPECT_EQ(b[bottom + 2], 255);  // Y 235 with U 90, V 200: red 441 clamped
    EXPECT_EQ(b[bottom + 3 * 2], 254);
    EXPECT_EQ(b[top + 0], 21);  // Y 100, U 90, V 200: blue, green, red
    EXPECT_EQ(b[top + 1], 54);
    EXPECT_EQ(b[top + 2], 212);
    EXPECT_EQ(b[top + 3 * 5], 0);  // Y 16: black
    EXPECT_EQ(b[top + 3 * 15 + 2], 0);
}

TEST(PreviewGeometry, DestinationByZoomAndAspectIn564By426) {
    // {x, y, width, height}: dw and dx of the zoom step, dh = trunc(dw * a),
    // dy = 289 - dh / 2.
    const PixelRect expected[5][4] = {
        {{348, 184, 210, 210}, {348, 211, 210, 157}, {348, 230, 210, 118}, {348, 242, 210, 95}},
        {{303, 139, 300, 300}, {303, 177, 300, 225}, {303, 205, 300, 168}, {303, 222, 300, 135}},
        {{253, 89, 400, 400}, {253, 139, 400, 300}, {253, 177, 400, 225}, {253, 199, 400, 180}},
        {{203, 39, 500, 500}, {203, 102, 500, 375}, {203, 149, 500, 281}, {203, 176, 500, 226}},
        {{153, -11, 600, 600}, {153, 64, 600, 450}, {153, 121, 600, 337}, {153, 154, 600, 271}},
    };
    for (int zoom = 1; zoom <= 5; ++zoom) {
        for (int aspect = 1; aspect <= 4; ++aspect) {
            const PreviewGeometry g = preview_geometry_for_client(564, 426, zoom, aspect);
            EXPECT_EQ(g.destination, expected[zoom - 1][aspect - 1]) << zoom << " " << aspect;
            EXPECT_EQ(g.area, (PixelRect{348, 214, 210, 150}));
        }
    }
}

TEST(PreviewGeometry, ScalesWithTheClientArea) {
    const PreviewGeometry g = preview_geometry_for_client(1128, 639, 1, 3);
    EXPECT_EQ(g.area, (PixelRect{696, 321, 420, 225}));
    // dh = trunc(420 * 0.5625) = 236; dy = trunc(1.5 * 289) - 118.
    EXPECT_EQ(g.destination, (PixelRect{696, 315, 420, 236}));
}

TEST(PreviewControls, ZoomFieldSpinAndSwitch) {
    StatusWindow w;
    w.set_range(control::kZoomSpin, 1, 5);
    struct Case {
        const char* typed;
        int zoom;
    };
    // 9 becomes 5; a letter keeps the zoom before it.
    const Case cases[] = {{"3", 3},  {"9", 5}, {"x", 5}, {" 2 ", 2}, {"0", 1},
                          {"-7", 1}, {"", 1},  {"4", 4}, {"2a", 4},  {"99999999999999999999", 5}};
    for (const Case& c : cases) {
        w.preview_clear.store(0);
        w.set_text(control::kZoomField, c.typed);
        handle_preview_control(w, control::kZoomField);
        EXPECT_EQ(w.preview_zoom.load(), c.zoom) << c.typed;
        EXPECT_EQ(w.text(control::kZoomField), std::to_string(c.zoom)) << c.typed;
        EXPECT_EQ(w.value(control::kZoomSpin), c.zoom) << c.typed;
        EXPECT_EQ(w.preview_clear.load(), 1) << c.typed;
    }
    w.set_value(control::kZoomSpin, 2);
    handle_preview_control(w, control::kZoomSpin);
    EXPECT_EQ(w.preview_zoom.load(), 2);
    EXPECT_EQ(w.text(control::kZoomField), "2");

    handle_preview_control(w, control::kPreviewOn);
    EXPECT_EQ(w.preview_on.load(), 1);
    EXPECT_TRUE(w.checked(control::kPreviewOn));
    handle_preview_control(w, control::kPreviewOff);
    EXPECT_EQ(w.preview_on.load(), 0);
    EXPECT_TRUE(w.checked(control::kPreviewOff));
}

TEST(Preview, EachDrawingReplacesTheFileWhole) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vomex_preview_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "preview.bmp";
    std::array<std::uint8_t, 16 * 16> y{};
    std::array<std::uint8_t, 8 * 8> chroma{};
    chroma.fill(128);
    Preview preview;
    preview.configure(3, file.string());
    int notified = 0;
    preview.set_listener([&] { ++notified; });
    for (std::uint8_t luma : {std::uint8_t{16}, std::uint8_t{235}}) {
        y.fill(luma);
        ASSERT_TRUE(preview.draw({y.data(), chroma.data(), chroma.data(), 16, 16}));
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_EQ(bytes.size(), 54u + 3 * 256);
        EXPECT_EQ(bytes[54], luma == 16 ? 0 : 254);
    }
    EXPECT_EQ(notified, 2);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    PreviewImage image;
    EXPECT_TRUE(preview.latest(image));
    EXPECT_EQ(image.generation, 2u);
    EXPECT_EQ(image.aspect_ratio_code, 3);
    EXPECT_FALSE(preview.latest(image));  // nothing newer

    // A folder that does not exist: the drawing says so and leaves nothing.
    preview.configure(3, (dir / "missing" / "p.bmp").string());
    EXPECT_FALSE(preview.draw({y.data(), chroma.data(), chroma.data(), 16, 16}));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vomex
