// Synthetic 4:2:0 clips for the demo, the tests and the benchmarks: textured
// content that moves by a known amount, so that results can be predicted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vomex::clipgen {

enum class Pattern {
    moving,  // panning texture with a square moving against it
    noise,   // fine noise under the same motion: hard to code
    flat,    // one grey level: trivially predictable
};

struct ClipRecipe {
    int width = 720;
    int height = 576;
    int rate_num = 25;
    int rate_den = 1;
    int frames = 50;
    Pattern pattern = Pattern::moving;
    // Background motion per frame in half samples (positive: content moves right/down).
    int pan_x_half = 3;
    int pan_y_half = 1;
    // Frames at which the content changes completely (hard cuts).
    std::vector<int> cuts;
    std::uint32_t seed = 1;
    // YUV4MPEG2 interlace tag: 'p', 't' or 'b'.
    char interlace = 'p';
    // YUV4MPEG2 sample aspect tag ("16:15"; "0:0" for unknown).
    std::string sample_aspect = "1:1";
};

struct Frame {
    std::vector<std::uint8_t> y, u, v;
};

Frame make_frame(const ClipRecipe& clip_recipe, int index);

// The YUV4MPEG2 stream header line, including its newline.
std::string y4m_header(const ClipRecipe& clip_recipe);

// Writes the whole clip as YUV4MPEG2; false on a write error.
bool write_y4m(std::FILE* out, const ClipRecipe& clip_recipe);
bool write_y4m(const std::string& path, const ClipRecipe& clip_recipe);

}  // namespace vomex::clipgen
