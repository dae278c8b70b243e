// Independent MPEG-2 decoders for the tests: every stream the encoder writes is
// decoded by libavcodec and by libmpeg2 and compared with its reconstruction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vomex::testing {

struct DecodedPicture {
    int width = 0;
    int height = 0;
    // libavcodec only: the extra field periods the picture is shown for
    // (1 for a repeated first field of a frame in a non-progressive sequence).
    int repeat_pict = 0;
    std::vector<std::uint8_t> y, u, v;
};

struct DecodeResult {
    bool ok = false;                       // no decoder error, stream fully consumed
    std::string error;                     // first error the decoder reported
    std::vector<DecodedPicture> pictures;  // display order
};

// libavcodec's MPEG-2 decoder. idct_algo selects its inverse DCT (FF_IDCT_*); 0 is automatic.
DecodeResult decode_with_libavcodec(const std::vector<std::uint8_t>& stream, int idct_algo = 0);

// libmpeg2, with its own inverse DCT.
DecodeResult decode_with_libmpeg2(const std::vector<std::uint8_t>& stream);

std::vector<std::uint8_t> read_file_bytes(const std::string& path);

// Peak signal-to-noise ratio of two 8-bit planes of equal size; 99 for identical planes.
double plane_psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace vomex::testing
