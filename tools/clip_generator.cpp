/*
 * Computes each picture directly from the recipe and the frame index, keeping no state between
 * frames, so any frame can be made alone and comes out the same again. Making a frame turns the
 * index into a scene number and a total pan, then samples one texture function for luma and, at
 * half the resolution, for chroma. Writing a clip sends the header and then makes and writes one
 * frame at a time, stopping at the first failed write.
 */
#include "clip_generator.h"

#include <algorithm>
#include <cmath>

namespace vomex::clipgen {
namespace {

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

std::uint8_t clamp_sample(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Content at an integer position of the texture plane, in half-sample units of
// the luma grid so that half-sample motion stays exact on that grid.
double texture(const ClipRecipe& clip_recipe, int scene, long hx, long hy) {
    const std::uint32_t seed = clip_recipe.seed + static_cast<std::uint32_t>(scene) * 7919u;
    const double x = static_cast<double>(hx) * 0.5;
    const double y = static_cast<double>(hy) * 0.5;
    const double phase = static_cast<double>(seed % 97);
    switch (clip_recipe.pattern) {
        case Pattern::flat:
            return 128.0;
        case Pattern::noise:
            // Negative positions wrap in the unsigned cast, which is well defined. The value lies
            // in 40 ... 215, so it is not clipped later.
            return 40.0 + static_cast<double>(hash(static_cast<std::uint32_t>(hx),
                                                   static_cast<std::uint32_t>(hy), seed) %
                                              176u);
        case Pattern::moving:
            break;
    }
    const double waves = 40.0 * std::sin((x + phase) * 0.11) * std::cos(y * 0.07 + phase) +
                         25.0 * std::sin((x * 0.6 + y) * 0.23 + phase * 0.5);
    // A checkerboard of 24-sample squares. floor() matters left of and above the origin: x = -1
    // falls in square -1, where truncation would give 0 and double the width of that square.
    const double blocks =
        ((static_cast<long>(std::floor(x / 24.0)) + static_cast<long>(std::floor(y / 24.0))) & 1)
            ? 18.0
            : -18.0;
    const double grain = static_cast<double>(hash(static_cast<std::uint32_t>(hx / 2),
                                                  static_cast<std::uint32_t>(hy / 2), seed) %
                                             17u) -
                         8.0;
    // The waves reach at most 65, the blocks 18 and the grain 8, so the sum stays within 29 ...
    // 211.
    return 120.0 + waves + blocks + grain;
}

// Counts the cuts at or before `index`, so their order does not matter: with cuts at 10 and 20,
// frame 10 is scene 1 and frame 20 scene 2.
int scene_of(const ClipRecipe& clip_recipe, int index) {
    int scene = 0;
    for (int cut : clip_recipe.cuts) {
        if (index >= cut) ++scene;
    }
    return scene;
}

}  // namespace

Frame make_frame(const ClipRecipe& clip_recipe, int index) {
    const int w = clip_recipe.width;
    const int h = clip_recipe.height;
    const int scene = scene_of(clip_recipe, index);
    const long pan_x = static_cast<long>(clip_recipe.pan_x_half) * index;
    const long pan_y = static_cast<long>(clip_recipe.pan_y_half) * index;

    Frame frame;
    frame.y.resize(static_cast<std::size_t>(w) * h);
    frame.u.resize(static_cast<std::size_t>(w / 2) * (h / 2));
    frame.v.resize(frame.u.size());

    // A square that moves against the background, two samples per frame.
    const int box = std::max(8, std::min(w, h) / 5);
    // The square wraps round before it would cross the edge; max(1, ...) keeps the divisor
    // positive when it is as large as the picture.
    const int box_x = (w / 4 + 2 * index) % std::max(1, w - box);
    const int box_y = (h / 3 + index) % std::max(1, h - box);

    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Subtracting the pan moves content right and down: with a pan of 3, frame 2 shows at
            // x = 3 what frame 0 had at x = 0.
            double v = texture(clip_recipe, scene, 2L * x - pan_x, 2L * y - pan_y);
            if (clip_recipe.pattern == Pattern::moving && x >= box_x && x < box_x + box &&
                y >= box_y && y < box_y + box) {
                v = 220.0 - 0.3 * (x - box_x) + 10.0 * std::sin(0.5 * (y - box_y));
            }
            frame.y[static_cast<std::size_t>(y) * w + x] = clamp_sample(v);
        }
    }
    const int cw = w / 2;
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < cw; ++x) {
            // Chroma sample x sits at luma sample 2x, which is 4x in half samples, so the pan
            // applies unscaled.
            const double t = texture(clip_recipe, scene, 4L * x - pan_x, 4L * y - pan_y);
            const bool in_box = clip_recipe.pattern == Pattern::moving && 2 * x >= box_x &&
                                2 * x < box_x + box && 2 * y >= box_y && 2 * y < box_y + box;
            const std::size_t at = static_cast<std::size_t>(y) * cw + x;
            frame.u[at] = in_box ? 90 : clamp_sample(128.0 + 0.25 * (t - 128.0));
            // The scene term makes a cut visible even in the flat pattern, whose luma is always
            // 128.
            frame.v[at] = in_box ? 170 : clamp_sample(128.0 - 0.2 * (t - 128.0) + 10.0 * scene);
        }
    }
    return frame;
}

std::string y4m_header(const ClipRecipe& clip_recipe) {
    return "YUV4MPEG2 W" + std::to_string(clip_recipe.width) + " H" +
           std::to_string(clip_recipe.height) + " F" + std::to_string(clip_recipe.rate_num) + ":" +
           std::to_string(clip_recipe.rate_den) + " I" + std::string(1, clip_recipe.interlace) +
           " A" + clip_recipe.sample_aspect + " C420jpeg\n";
}

bool write_y4m(std::FILE* out, const ClipRecipe& clip_recipe) {
    const std::string header = y4m_header(clip_recipe);
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size()) return false;
    for (int i = 0; i < clip_recipe.frames; ++i) {
        const Frame f = make_frame(clip_recipe, i);
        static constexpr char kFrameTag[] = "FRAME\n";
        if (std::fwrite(kFrameTag, 1, 6, out) != 6) return false;
        for (const auto* plane : {&f.y, &f.u, &f.v}) {
            if (std::fwrite(plane->data(), 1, plane->size(), out) != plane->size()) return false;
        }
    }
    return std::fflush(out) == 0;
}

bool write_y4m(const std::string& path, const ClipRecipe& clip_recipe) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = write_y4m(out, clip_recipe);
    // Closing comes first so that the file is closed even after a failed write, and an error on
    // closing also counts.
    return std::fclose(out) == 0 && written;
}

}  // namespace vomex::clipgen
