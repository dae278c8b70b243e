#include "input/video_decoder.h"

#include "input/libav_handles.h"

namespace vomex {
namespace {

// Damage is found, not passed over: checksums are verified, and deviations
// from the bitstream's syntax and a picture's data running short or over are
// errors. Without AV_EF_EXPLODE: the errors are logged and flagged all the
// same, and exploding decoders have abort paths of their own.
constexpr int kErrorRecognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER;

// Threads, where a caller asks for them, share the work of a picture only:
// a decoder running pictures on threads of their own holds more pictures
// back, so that a damaged packet is found pictures away from its frame, and
// loses the flags of pictures it concealed errors in.
constexpr int kThreadType = FF_THREAD_SLICE;

}  // namespace

struct VideoDecoder::Context {
    CodecContextHandle codec;
    PacketHandle packet{av_packet_alloc()};
};

VideoDecoder::VideoDecoder()
    : context_(std::make_unique<Context>()), last_packet_time_(AV_NOPTS_VALUE) {}
VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::open(const AVCodecParameters& parameters, int threads) {
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (codec == nullptr) {
        error_ = std::string("no decoder for ") + avcodec_get_name(parameters.codec_id);
        return false;
    }
    context_->codec.reset(avcodec_alloc_context3(codec));
    if (!context_->codec || avcodec_parameters_to_context(context_->codec.get(), &parameters) < 0) {
        error_ = "out of memory";
        return false;
    }
    return finish_open(codec, threads);
}

bool VideoDecoder::open_codec(int codec_id, int threads) {
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (parameters == nullptr) {
        error_ = "out of memory";
        return false;
    }
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = static_cast<AVCodecID>(codec_id);
    const bool opened = open(*parameters, threads);
    avcodec_parameters_free(&parameters);
    return opened;
}

bool VideoDecoder::finish_open(const AVCodec* codec, int threads) {
    AVCodecContext* c = context_->codec.get();
    c->thread_count = threads;
    c->thread_type = kThreadType;
    c->err_recognition = kErrorRecognition;
    log_.watch(*c);
    const int status = avcodec_open2(c, codec, nullptr);
    if (status < 0) {
        error_ = "can't open the decoder: " + libav_error_text(status);
        context_->codec.reset();
        return false;
    }
    if (!context_->packet) {
        error_ = "out of memory";
        return false;
    }
    feed_ended_ = false;
    return true;
}

void VideoDecoder::restart() {
    if (context_->codec) avcodec_flush_buffers(context_->codec.get());
    feed_ended_ = false;
}

bool decoded_with_errors(const AVFrame& picture) {
    return picture.decode_error_flags != 0 || (picture.flags & AV_FRAME_FLAG_CORRUPT) != 0;
}

std::pair<int, int> VideoDecoder::stated_frame_rate() const {
    if (!context_->codec) return {0, 0};
    return {context_->codec->framerate.num, context_->codec->framerate.den};
}

VideoDecoder::Output VideoDecoder::next_picture(PacketFeed& feed, AVFrame& picture) {
    AVCodecContext* c = context_->codec.get();
    if (c == nullptr) return Output::end;
    av_frame_unref(&picture);
    while (true) {
        const int received = avcodec_receive_frame(c, &picture);
        if (received == 0) return Output::picture;
        if (received == AVERROR_EOF) return Output::end;
        if (received != AVERROR(EAGAIN)) {
            // A picture the decoder gave up on; what follows may still decode.
            error_ = libav_error_text(received);
            ++rejected_packets_;
            if (feed_ended_) return Output::end;
            continue;
        }
        if (feed_ended_) return Output::end;
        AVPacket* packet = context_->packet.get();
        av_packet_unref(packet);
        switch (feed.next_packet(*packet)) {
            case PacketFeed::Read::packet: {
                last_packet_time_ = packet->pts;
                const int sent = avcodec_send_packet(c, packet);
                av_packet_unref(packet);
                if (sent < 0) {
                    error_ = libav_error_text(sent);
                    ++rejected_packets_;
                }
                break;
            }
            case PacketFeed::Read::end:
                feed_ended_ = true;
                avcodec_send_packet(c, nullptr);  // drain the pictures still held
                break;
            case PacketFeed::Read::failed:
                return Output::feed_failed;
        }
    }
}

}  // namespace vomex
