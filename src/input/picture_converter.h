// Conversion of decoded pictures of any other sample layout (4:2:2, 4:4:4,
// 10-bit, packed, ...) to 8-bit 4:2:0 with libswscale: the chroma and the
// sample depth change, the picture size never does.
#pragma once

#include <memory>

struct AVFrame;

namespace vomex {

class PictureConverter {
  public:
    PictureConverter();
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // True when libswscale reads this layout.
    static bool can_convert(int pixel_format);

    // Writes `in` as yuv420p into `out`, whose buffers are (re)allocated only
    // when its size or layout does not fit. false when libswscale refuses.
    bool convert(const AVFrame& in, AVFrame& out);

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace vomex
