// A small motion-estimation bench: settings, picture records and the source
// and reconstructed luma pools, each allocated to exactly the slots it holds so
// that AddressSanitizer reports any read outside a reference picture.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "clip_generator.h"
#include "coding/coding_context.h"
#include "coding/picture_records.h"
#include "coding/row_runner.h"
#include "config/encoder_settings.h"
#include "dsp/cpu_features.h"
#include "dsp/kernels.h"
#include "motion/motion_estimator.h"

namespace vomex::motion_test {

// The target quantiser handed to the estimator where a test does not price vectors.
inline constexpr float kTargetQuant = 8.0f;

inline EncoderSettings motion_settings(int width, int height, int search_level,
                                       int bitrate_class = 6) {
    EncoderSettings s;
    s.width = width;
    s.height = height;
    s.luma_size = width * height;
    s.chroma_width = width / 2;
    s.chroma_height = height / 2;
    s.chroma_size = s.luma_size / 4;
    s.mb_count = s.luma_size / 256;
    s.search_level = search_level;
    s.bitrate_class = bitrate_class;
    return s;
}

class MotionBench {
  public:
    // `slots` group slots 1 ... slots, packed one after another in both pools.
    // Rows are searched by `runner`, serially unless a test gives another.
    MotionBench(int width, int height, int search_level, int slots = 3, int bitrate_class = 6,
                RowRunner* runner = nullptr)
        : settings_(motion_settings(width, height, search_level, bitrate_class)),
          source_(static_cast<std::size_t>(slots) * settings_.luma_size),
          reconstructed_(source_.size()),
          estimator_(settings_, kernels_, runner != nullptr ? *runner : serial_, records_,
                     {source_.data(), nullptr, nullptr},
                     {reconstructed_.data(), nullptr, nullptr}) {
        prepare_picture_records(records_, settings_);
    }

    const EncoderSettings& settings() const { return settings_; }
    // -hq: the estimator reads the settings it was given, so this takes effect at once.
    void set_quality_tools(bool on) { settings_.quality_tools = on; }
    PictureRecords& records() { return records_; }
    PictureRecord& picture(int slot) { return records_.slot(slot); }
    PictureMotionEstimator& estimator() { return estimator_; }

    // Places slot `slot` at pool position `index` (0-based) in both pools.
    void place(int slot, int index) {
        records_.slot(slot).plane_offset_y = index * settings_.luma_size;
    }

    // The same luma as source and as reconstruction of `slot`.
    void put_luma(int slot, const std::vector<std::uint8_t>& luma) {
        const auto at = static_cast<std::size_t>(records_.slot(slot).plane_offset_y);
        std::copy(luma.begin(), luma.end(), source_.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy(luma.begin(), luma.end(),
                  reconstructed_.begin() + static_cast<std::ptrdiff_t>(at));
    }

    void put_frame(int slot, const clipgen::ClipRecipe& clip_recipe, int index) {
        put_luma(slot, clipgen::make_frame(clip_recipe, index).y);
    }

    void set_type(int slot, PictureType type) { records_.slot(slot).picture_type = type; }

  private:
    EncoderSettings settings_;
    DspKernels kernels_ = make_dsp_kernels(detect_cpu_features());
    SerialRows serial_;
    PictureRecords records_;
    std::vector<std::uint8_t> source_;
    std::vector<std::uint8_t> reconstructed_;
    PictureMotionEstimator estimator_;
};

// A clip of the given size and pattern panning by (pan_x, pan_y) half samples per frame.
inline clipgen::ClipRecipe panning_clip(int width, int height, int pan_x, int pan_y,
                                        clipgen::Pattern pattern = clipgen::Pattern::moving) {
    clipgen::ClipRecipe clip_recipe;
    clip_recipe.width = width;
    clip_recipe.height = height;
    clip_recipe.pan_x_half = pan_x;
    clip_recipe.pan_y_half = pan_y;
    clip_recipe.pattern = pattern;
    return clip_recipe;
}

inline std::vector<std::uint8_t> flat_luma(const EncoderSettings& s, std::uint8_t value) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(s.luma_size), value);
}

// Calls f(index, x, y) for every macroblock in raster order.
template <class F>
void for_each_macroblock(const EncoderSettings& s, F&& f) {
    int index = 0;
    for (int y = 0; y < s.height; y += 16) {
        for (int x = 0; x < s.width; x += 16) f(index++, x, y);
    }
}

}  // namespace vomex::motion_test

namespace vomex::motion_test {

// Smooth content with structure at several scales, sampled with its origin
// moved by (dx, dy) samples: content moving right and down by a known amount,
// exact at half samples too (up to the 8-bit rounding).
inline std::vector<std::uint8_t> smooth_luma(int width, int height, double dx, double dy) {
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const double x = column - dx;
            const double y = row - dy;
            const double v = 128.0 + 50.0 * std::sin(x * 0.027 + 0.3) * std::cos(y * 0.035) +
                             35.0 * std::sin((x + 1.3 * y) * 0.045) +
                             12.0 * std::sin(x * 0.31 + y * 0.17) * std::cos(y * 0.23 - x * 0.11);
            plane[static_cast<std::size_t>(row) * width + column] =
                static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
        }
    }
    return plane;
}

}  // namespace vomex::motion_test
