// Small video files for the input tests, made by the tests themselves with
// FFmpeg's libraries: synthetic frames encoded by libavcodec (FFV1, MPEG-2,
// H.264) and muxed by libavformat (Matroska, MP4, MPEG-PS, MPEG-TS, raw
// MPEG-2), plus the MPEG-2 edits a DVD source carries (soft pulldown flags).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clip_generator.h"

namespace vomex::testing {

struct MediaRecipe {
    int width = 352;
    int height = 288;
    int rate_num = 25;
    int rate_den = 1;
    int frames = 24;
    std::string codec = "ffv1";          // an encoder name: ffv1, mpeg2video, libx264
    std::string container = "matroska";  // a muxer name: matroska, mp4, vob, mpegts, mpeg2video
    std::string pixel_format = "yuv420p";
    int gop = 12;  // MPEG-2 and H.264
    int b_frames = 2;
    bool interlaced_coding = false;  // MPEG-2: field-aware coding, progressive_frame 0
    bool top_field_first = true;
    // Presentation times in units of rate_den / rate_num; empty: 0, 1, 2, ...
    std::vector<std::int64_t> times;
    clipgen::Pattern pattern = clipgen::Pattern::moving;
};

// The 8-bit 4:2:0 frames a media_recipe encodes (frame i of the synthetic clip).
clipgen::Frame fixture_frame(const MediaRecipe& media_recipe, int index);

// Encodes and muxes the clip; false with a reason on stderr.
bool write_media_fixture(const std::string& path, const MediaRecipe& media_recipe);

// Copies the video of `in` into a new container (`format` a muxer name)
// without decoding it.
bool remux(const std::string& in, const std::string& out, const std::string& format);

// How a picture of an MPEG-2 stream is displayed.
struct DisplayFlags {
    bool top_field_first = true;
    bool repeat_first_field = false;
    bool progressive_frame = false;
};

// Rewrites an MPEG-2 elementary stream's picture coding extensions: the
// picture shown at display position d (its group's first display position
// plus its temporal_reference) gets flags[d % flags.size()]. A frame_rate_code
// other than 0 replaces the sequence headers' one. Decoding is unaffected;
// only the display changes. Returns the pictures rewritten.
int set_display_flags(std::vector<std::uint8_t>& stream, const std::vector<DisplayFlags>& flags,
                      int frame_rate_code = 0);

// The flags of 3:2 pulldown: four film pictures shown as ten fields
// (top-first and repeated, bottom-first, bottom-first and repeated,
// top-first).
std::vector<DisplayFlags> three_two_pulldown();

bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace vomex::testing
