/*
 * Drives libavformat's DVD muxer and sends its output through write_callback to a file descriptor.
 * The calls go in a fixed order: add_video and add_audio, then start, which writes the header,
 * then write for the packets, and finish, which drains what the muxer still holds. A failed system
 * write leaves its errno in write_errno_, where fail finds it for the message and finish checks it
 * after the last flush.
 */
#include "mux/program_stream_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "input/libav_handles.h"
#include "io/encode_error.h"

namespace vomex {
namespace {

constexpr AVRational kTicks = {1, 90000};
constexpr int kIoBufferBytes = 64 * 1024;

}  // namespace

ProgramStreamWriter::ProgramStreamWriter(int fd, std::string name)
    : fd_(fd), name_(std::move(name)) {
    if (const int code = avformat_alloc_output_context2(&context_, nullptr, "dvd", nullptr);
        code < 0) {
        fail("no DVD muxer", code);
    }
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    // The 1 opens the context for writing, and `this` comes back to write_callback as its opaque
    // pointer. The object must therefore stay at one address, which the deleted copy operations
    // ensure.
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &write_callback, nullptr);
    if (buffer == nullptr || io_ == nullptr) fail("out of memory", AVERROR(ENOMEM));
    context_->pb = io_;
    // Tells libavformat that the I/O context is the caller's, so the destructor frees it
    // separately.
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
}

ProgramStreamWriter::~ProgramStreamWriter() {
    // The muxer's context goes first, as it still points at io_.
    avformat_free_context(context_);
    IoContextFreer{}(io_);
}

int ProgramStreamWriter::write_callback(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<ProgramStreamWriter*>(opaque);
    int done = 0;
    // write may take only part of the data, so the loop goes on from where it stopped; an
    // interrupted call is repeated.
    while (done < size) {
        const ssize_t n = ::write(self->fd_, data + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno. It counts as a full disk, which also keeps
            // the loop from spinning.
            self->write_errno_ = n < 0 ? errno : ENOSPC;
            return AVERROR(self->write_errno_);
        }
        done += static_cast<int>(n);
    }
    // Counts whole buffers only; a buffer that fails partway adds nothing.
    self->bytes_written_ += size;
    return size;
}

void ProgramStreamWriter::fail(const std::string& step, int code) const {
    // The saved errno names the real cause, such as a full disk, even when the library reports
    // another code or a later step is the one that fails.
    const std::string cause =
        write_errno_ != 0 ? std::strerror(write_errno_) : libav_error_text(code);
    throw write_failure("can't write the program stream " + name_ + " (" + step + "): " + cause);
}

int ProgramStreamWriter::add_video(const VideoTrack& video) {
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (stream == nullptr) fail("video stream", AVERROR(ENOMEM));
    // Only a request: avformat_write_header may choose another time base, which is why write
    // rescales.
    stream->time_base = kTicks;
    AVCodecParameters* p = stream->codecpar;
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = AV_CODEC_ID_MPEG2VIDEO;
    p->width = video.width;
    p->height = video.height;
    p->bit_rate = video.max_bitrate;
    stream->avg_frame_rate = {video.frame_rate_num, video.frame_rate_den};
    // The muxer sizes the decoder's video buffer from these.
    std::size_t size = 0;
    // The library allocates the structure and reports its size, since its sizeof is not part of
    // the public ABI.
    AVCPBProperties* cpb = av_cpb_properties_alloc(&size);
    if (cpb == nullptr) fail("video stream", AVERROR(ENOMEM));
    cpb->max_bitrate = video.max_bitrate;
    cpb->buffer_size = static_cast<int>(video.vbv_buffer_bits);
    if (const int code = av_stream_add_side_data(stream, AV_PKT_DATA_CPB_PROPERTIES,
                                                 reinterpret_cast<std::uint8_t*>(cpb), size);
        code < 0) {
        // On success the stream owns cpb; it is still ours to free only when the call fails.
        av_free(cpb);
        fail("video stream", code);
    }
    return stream->index;
}

int ProgramStreamWriter::add_audio(const AVCodecParameters& parameters,
                                   const std::string& language) {
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (stream == nullptr) fail("audio stream", AVERROR(ENOMEM));
    if (const int code = avcodec_parameters_copy(stream->codecpar, &parameters); code < 0) {
        fail("audio stream", code);
    }
    // The copied tag belongs to the container the audio came from; 0 lets the muxer pick its own.
    stream->codecpar->codec_tag = 0;
    stream->time_base = kTicks;
    if (!language.empty()) av_dict_set(&stream->metadata, "language", language.c_str(), 0);
    return stream->index;
}

void ProgramStreamWriter::start(std::int64_t startup_delay) {
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "muxrate", kDvdMuxRate, 0);
    // The muxer takes preload in microseconds: 18351 ticks become 203900.
    av_dict_set_int(&options, "preload", av_rescale_q(startup_delay, kTicks, AV_TIME_BASE_Q), 0);
    const int code = avformat_write_header(context_, &options);
    // The library leaves options it did not use in the dictionary, so it is freed before fail can
    // throw.
    av_dict_free(&options);
    if (code < 0) fail("header", code);
}

void ProgramStreamWriter::write(int stream, std::span<const std::uint8_t> bytes, std::int64_t pts,
                                std::int64_t dts, std::int64_t duration, bool key) {
    PacketHandle packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) {
        fail("packet", AVERROR(ENOMEM));
    }
    // The packet gets its own copy, so the caller may reuse its buffer as soon as write returns.
    std::memcpy(packet->data, bytes.data(), bytes.size());
    const AVRational base = context_->streams[stream]->time_base;
    packet->stream_index = stream;
    packet->pts = av_rescale_q(pts, kTicks, base);
    packet->dts = av_rescale_q(dts, kTicks, base);
    packet->duration = av_rescale_q(duration, kTicks, base);
    if (key) packet->flags |= AV_PKT_FLAG_KEY;
    // The muxer takes over the packet's data and may hold it to interleave the streams, so an
    // error here can stem from an earlier packet. The handle then frees only the emptied packet.
    if (const int code = av_interleaved_write_frame(context_, packet.get()); code < 0) {
        fail("packet", code);
    }
}

void ProgramStreamWriter::finish() {
    if (const int code = av_write_trailer(context_); code < 0) fail("trailer", code);
    avio_flush(io_);
    // avio_flush returns nothing, so a failure in the last buffer shows only in write_errno_.
    if (write_errno_ != 0) fail("flush", AVERROR(write_errno_));
}

}  // namespace vomex
