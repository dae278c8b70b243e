// Owning handles for FFmpeg's library objects, so that every exit path frees
// them, and the text of an FFmpeg error code. Included by the input module's
// sources only; its headers name these types by forward declaration.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <string>

namespace vomex {

struct FormatContextCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct IoContextFreer {
    // For contexts made with avio_alloc_context: the buffer is freed with them.
    void operator()(AVIOContext* context) const {
        if (context != nullptr) av_freep(&context->buffer);
        avio_context_free(&context);
    }
};

using FormatContextHandle = std::unique_ptr<AVFormatContext, FormatContextCloser>;
using CodecContextHandle = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using FrameHandle = std::unique_ptr<AVFrame, FrameFreer>;
using PacketHandle = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerHandle = std::unique_ptr<SwsContext, ScalerFreer>;
using IoContextHandle = std::unique_ptr<AVIOContext, IoContextFreer>;

// An AVFormatContext::io_open that refuses every open a demuxer makes on its
// own (another file or URL named inside its input), so that only the input
// given to it is ever read.
inline int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// Whether a packet the demuxer marked corrupt was cut short by the end of
// its input (rather than failing its container's checks).
inline bool cut_by_end_of_input(AVIOContext& io, const AVPacket& packet) {
    const std::int64_t end = avio_size(&io);
    return avio_feof(&io) != 0 || (packet.pos >= 0 && end > 0 && packet.pos + packet.size >= end);
}

inline std::string libav_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace vomex
