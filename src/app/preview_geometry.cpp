#include "app/preview_geometry.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace vomex {
namespace {

struct ZoomStep {
    int width;
    int left;
};

constexpr std::array<ZoomStep, 5> kZoomSteps = {{
    {210, 348},
    {300, 303},
    {400, 253},
    {500, 203},
    {600, 153},
}};

// Picture height per width by aspect_ratio_code 1 ... 4.
constexpr std::array<float, 4> kHeightPerWidth = {1.0f, 0.75f, 0.5625f, 0.45249f};

constexpr int kAreaLeft = 348;
constexpr int kAreaTop = 214;
constexpr int kAreaWidth = 210;
constexpr int kAreaHeight = 150;
constexpr int kAreaMiddle = 289;

int trunc_scaled(float scale, float value) {
    return static_cast<int>(scale * value);
}

}  // namespace

PreviewGeometry preview_geometry(float sx, float sy, int zoom, int aspect_ratio_code) {
    const ZoomStep& step = kZoomSteps[static_cast<std::size_t>(std::clamp(zoom, 1, 5) - 1)];
    const float a = aspect_ratio_code >= 1 && aspect_ratio_code <= 4
                        ? kHeightPerWidth[static_cast<std::size_t>(aspect_ratio_code - 1)]
                        : 1.0f;
    PreviewGeometry g;
    g.area = {trunc_scaled(sx, kAreaLeft), trunc_scaled(sy, kAreaTop), trunc_scaled(sx, kAreaWidth),
              trunc_scaled(sy, kAreaHeight)};
    const int dw = trunc_scaled(sx, static_cast<float>(step.width));
    const int dh = static_cast<int>(static_cast<float>(dw) * a);
    g.destination = {trunc_scaled(sx, static_cast<float>(step.left)),
                     trunc_scaled(sy, kAreaMiddle) - dh / 2, dw, dh};
    return g;
}

PreviewGeometry preview_geometry_for_client(int width, int height, int zoom,
                                            int aspect_ratio_code) {
    return preview_geometry(static_cast<float>(width) / kLayoutWidth,
                            static_cast<float>(height) / kLayoutHeight, zoom, aspect_ratio_code);
}

std::optional<int> zoom_from_text(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        return text.front() == '-' ? kMinZoom : kMaxZoom;
    }
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return static_cast<int>(std::clamp<long>(value, kMinZoom, kMaxZoom));
}

}  // namespace vomex
