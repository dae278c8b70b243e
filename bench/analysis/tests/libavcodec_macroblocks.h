// What libavcodec's own MPEG-2 decoder says about every macroblock, read from
// its macroblock-type and quantiser debug output, and streams from its
// mpeg2video encoder: the independent side of the bit-accounting checks.
#pragma once

#include <cstdint>
#include <vector>

#include "clip_generator.h"

namespace vomex::analysis::testing {

// Counts of one decoded picture, as the decoder classified its macroblocks.
struct DecodedMacroblocks {
    int type = 0;  // 1 I, 2 P, 3 B
    std::int64_t skipped = 0;
    std::int64_t intra = 0;
    std::int64_t forward = 0;  // forward only, with or without a vector
    std::int64_t backward = 0;
    std::int64_t bidirectional = 0;
    std::int64_t mquant_sum = 0;  // quantiser scale of the macroblocks not skipped
    // |x| + |y| in half samples of the vectors the decoder exports for the
    // macroblocks not skipped (one vector per direction with frame prediction).
    std::int64_t vector_length_sum = 0;
    std::vector<char> types;  // the decoder's type character of each macroblock, raster order
};

// Decodes `stream` and returns its pictures in display order. The decoder
// reports a picture when it outputs it, so the last reference picture of the
// stream may be missing from the end.
std::vector<DecodedMacroblocks> decode_macroblock_types(const std::vector<std::uint8_t>& stream);

// Options of libavcodec's mpeg2video encoder for one stream.
struct FfmpegEncode {
    int bitrate = 800'000;
    bool interlaced_tools = false;  // field DCT and field motion, alternate scan, intra VLC
                                    // table, non-linear scale, adaptive quantisers
};

std::vector<std::uint8_t> encode_with_libavcodec(const clipgen::ClipRecipe& clip,
                                                 const FfmpegEncode& options);

}  // namespace vomex::analysis::testing
