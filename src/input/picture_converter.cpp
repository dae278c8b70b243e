#include "input/picture_converter.h"

#include "input/libav_handles.h"

namespace vomex {

struct PictureConverter::Context {
    SwsContext* scaler = nullptr;  // cached by sws_getCachedContext
    ~Context() { sws_freeContext(scaler); }
};

PictureConverter::PictureConverter() : context_(std::make_unique<Context>()) {}
PictureConverter::~PictureConverter() = default;

bool PictureConverter::can_convert(int pixel_format) {
    return sws_isSupportedInput(static_cast<AVPixelFormat>(pixel_format)) > 0;
}

bool PictureConverter::convert(const AVFrame& in, AVFrame& out) {
    const auto format = static_cast<AVPixelFormat>(in.format);
    // Same size in and out: only the chroma is resampled, with the filter
    // ffmpeg's own format conversion uses by default.
    context_->scaler =
        sws_getCachedContext(context_->scaler, in.width, in.height, format, in.width, in.height,
                             AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (context_->scaler == nullptr) return false;
    if (out.width != in.width || out.height != in.height || out.format != AV_PIX_FMT_YUV420P ||
        out.data[0] == nullptr) {
        av_frame_unref(&out);
        out.width = in.width;
        out.height = in.height;
        out.format = AV_PIX_FMT_YUV420P;
        if (av_frame_get_buffer(&out, 0) < 0) return false;
    }
    if (av_frame_make_writable(&out) < 0) return false;
    const int rows =
        sws_scale(context_->scaler, in.data, in.linesize, 0, in.height, out.data, out.linesize);
    return rows == in.height;
}

}  // namespace vomex
