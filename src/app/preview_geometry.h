// Where the preview picture goes in the status window's layout, which is
// designed for a client area of 564 x 426 pixels: the preview area, and the
// destination rectangle of the picture by zoom step and aspect ratio.
#pragma once

#include <optional>
#include <string_view>

namespace vomex {

inline constexpr int kLayoutWidth = 564;
inline constexpr int kLayoutHeight = 426;
inline constexpr int kMinZoom = 1;
inline constexpr int kMaxZoom = 5;

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

struct PreviewGeometry {
    PixelRect area;         // blacked out on a clear request; drawing is clipped to it
    PixelRect destination;  // where the whole picture is stretched to
};

// For a client area scaled by sx = W / 564 and sy = H / 426 (single precision),
// zoom 1 ... 5 and aspect_ratio_code 1 ... 4 (other codes draw square).
PreviewGeometry preview_geometry(float sx, float sy, int zoom, int aspect_ratio_code);

// The same for a client area of width x height pixels.
PreviewGeometry preview_geometry_for_client(int width, int height, int zoom, int aspect_ratio_code);

// The zoom field's rule: the text read as an integer (blanks around it
// allowed) and clamped to 1 ... 5; empty when it cannot be read, so that the
// current zoom stays.
std::optional<int> zoom_from_text(std::string_view text);

}  // namespace vomex
