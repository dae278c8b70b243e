#include "input/picture_copy.h"

#include <cstring>

#include "input/libav_handles.h"

namespace vomex {
namespace {

void copy_plane(const AVFrame& top_field, const AVFrame& bottom_field, int plane, int width,
                int height, int left, int top, std::uint8_t* out) {
    for (int row = 0; row < height; ++row) {
        const int woven_row = top + row;
        const AVFrame& from = woven_row % 2 == 0 ? top_field : bottom_field;
        const std::uint8_t* in =
            from.data[plane] + static_cast<std::ptrdiff_t>(woven_row) * from.linesize[plane] + left;
        std::memcpy(out + static_cast<std::ptrdiff_t>(row) * width, in,
                    static_cast<std::size_t>(width));
    }
}

}  // namespace

bool is_plain_yuv420(int pixel_format) {
    return pixel_format == AV_PIX_FMT_YUV420P || pixel_format == AV_PIX_FMT_YUVJ420P;
}

void copy_woven_frame(const AVFrame& top_field, const AVFrame& bottom_field,
                      const CopyWindow& window, const SlotPlanes& slot) {
    copy_plane(top_field, bottom_field, 0, window.width, window.height, window.left, window.top,
               slot.y);
    const int chroma_width = window.width / 2;
    const int chroma_height = window.height / 2;
    copy_plane(top_field, bottom_field, 1, chroma_width, chroma_height, window.left / 2,
               window.top / 2, slot.u);
    copy_plane(top_field, bottom_field, 2, chroma_width, chroma_height, window.left / 2,
               window.top / 2, slot.v);
}

}  // namespace vomex
