/*
 * Feeds one stream's packets to libavcodec and turns a refused packet, a failed or flagged frame
 * or a logged error into the demuxer's damaged(), which throws. Packets go in through send(), and
 * receive() is then called until it returns false; check() does both and drops the samples.
 * Failures while the decoder is being set up throw write_failure instead, so they stay distinct
 * from damaged input.
 */
#include "mux/audio_decoder.h"

#include "input/libav_handles.h"
#include "io/encode_error.h"
#include "mux/audio_demuxer.h"

namespace vomex {
namespace {

// Decoders return codes of their own for a failed check sum, which have no
// text of libavutil's.
std::string decode_failure(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    if (av_strerror(code, text, sizeof text) < 0) return "can't decode: damaged data";
    return std::string("can't decode: ") + text;
}

}  // namespace

AudioDecoder::AudioDecoder(AudioDemuxer& demuxer, int stream_index)
    : demuxer_(demuxer), index_(stream_index) {
    const AVStream& stream = demuxer.stream(stream_index);
    // The destructor doesn't run when a constructor throws, so the context is freed here; scratch_
    // is allocated last and needs no such care.
    const auto fail = [&](int code) {
        avcodec_free_context(&context_);
        throw write_failure("can't decode audio stream " + std::to_string(stream_index) + " of " +
                            demuxer.path() + ": " + libav_error_text(code));
    };
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr) fail(AVERROR_DECODER_NOT_FOUND);
    context_ = avcodec_alloc_context3(codec);
    if (context_ == nullptr) fail(AVERROR(ENOMEM));
    if (const int code = avcodec_parameters_to_context(context_, stream.codecpar); code < 0) {
        fail(code);
    }
    context_->pkt_timebase = stream.time_base;
    // Check sums checked, and an error the decoder would conceal returned.
    context_->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
    log_.watch(*context_);
    if (const int code = avcodec_open2(context_, codec, nullptr); code < 0) fail(code);
    scratch_ = av_frame_alloc();
    if (scratch_ == nullptr) fail(AVERROR(ENOMEM));
}

AudioDecoder::~AudioDecoder() {
    av_frame_free(&scratch_);
    avcodec_free_context(&context_);
}

void AudioDecoder::check(const AVPacket* packet) {
    // All frames are drained after the packet, because a decoder left full would answer the next
    // one with EAGAIN, which send() reports as damage.
    send(packet);
    while (receive(scratch_)) av_frame_unref(scratch_);
}

void AudioDecoder::check_log() const {
    if (log_.count() > 0) demuxer_.damaged(index_, log_.message(0));
}

void AudioDecoder::send(const AVPacket* packet) {
    const int code = avcodec_send_packet(context_, packet);
    // AVERROR_EOF only means the decoder was already flushed, so a second nullptr is harmless.
    if (code < 0 && code != AVERROR_EOF) demuxer_.damaged(index_, decode_failure(code));
    check_log();
}

bool AudioDecoder::receive(AVFrame* frame) {
    const int code = avcodec_receive_frame(context_, frame);
    // The log is looked at before the code, so an error logged on the way to EAGAIN or the end
    // still throws.
    check_log();
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return false;
    if (code < 0) demuxer_.damaged(index_, decode_failure(code));
    if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        demuxer_.damaged(index_, "damaged audio frame");
    }
    return true;
}

}  // namespace vomex
