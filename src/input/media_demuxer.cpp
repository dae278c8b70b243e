#include "input/media_demuxer.h"

#include <cstdio>

#include "input/libav_handles.h"
#include "input/quit_signal.h"

namespace vomex {
namespace {

int quit_raised(void* quit) {
    return static_cast<const QuitSignal*>(quit)->raised() ? 1 : 0;
}

}  // namespace

struct MediaDemuxer::Context {
    AVIOContext* io = nullptr;  // the file itself, closed after the demuxer
    FormatContextHandle format;
    int stream_index = -1;

    ~Context() {
        format.reset();
        avio_closep(&io);
    }
};

MediaDemuxer::MediaDemuxer() = default;
MediaDemuxer::~MediaDemuxer() = default;

void MediaDemuxer::close() {
    context_.reset();
}

MediaDemuxer::Open MediaDemuxer::open(const std::string& path, const QuitSignal* quit) {
    close();
    error_.clear();
    const Open result = open_context(path, quit);
    if (result != Open::ok && quit != nullptr && quit->raised()) {
        close();
        return Open::quit;
    }
    return result;
}

MediaDemuxer::Open MediaDemuxer::open_context(const std::string& path, const QuitSignal* quit) {
    AVIOInterruptCB interrupt{nullptr, nullptr};
    if (quit != nullptr) interrupt = {quit_raised, const_cast<QuitSignal*>(quit)};
    auto context = std::make_unique<Context>();
    // The name is a file name, never a URL or another protocol's syntax.
    AVDictionary* io_options = nullptr;
    av_dict_set(&io_options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + path;
    int status = avio_open2(&context->io, url.c_str(), AVIO_FLAG_READ, &interrupt, &io_options);
    av_dict_free(&io_options);
    if (status < 0) {
        error_ = libav_error_text(status);
        return Open::cant_open;
    }
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) {
        error_ = "out of memory";
        return Open::cant_open;
    }
    format->pb = context->io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = refuse_nested_open;
    format->interrupt_callback = interrupt;
    // The name is passed for format guessing by extension only.
    status = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (status < 0) {  // the context is freed by the failed open
        error_ = libav_error_text(status);
        return status == AVERROR_INVALIDDATA ? Open::not_recognised : Open::cant_open;
    }
    context->format.reset(format);
    status = avformat_find_stream_info(format, nullptr);
    if (status < 0) {
        error_ = libav_error_text(status);
        return Open::not_recognised;
    }
    status = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (status < 0) {
        error_ = "no video stream";
        return Open::no_video;
    }
    context->stream_index = status;
    // Only the video is read: the other streams are not even demuxed.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != context->stream_index) {
            format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    context_ = std::move(context);
    return Open::ok;
}

const AVStream& MediaDemuxer::stream() const {
    return *context_->format->streams[context_->stream_index];
}

const AVCodecParameters& MediaDemuxer::parameters() const {
    return *stream().codecpar;
}

std::optional<double> MediaDemuxer::stated_duration() const {
    const AVStream& video = stream();
    if (video.duration != AV_NOPTS_VALUE &&
        context_->format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM) {
        return static_cast<double>(video.duration) * av_q2d(video.time_base);
    }
    // Matroska states each track's length as a "HH:MM:SS.nnnnnnnnn" tag.
    const AVDictionaryEntry* tag = av_dict_get(video.metadata, "DURATION", nullptr, 0);
    int hours = 0;
    int minutes = 0;
    double seconds = 0.0;
    if (tag != nullptr && std::sscanf(tag->value, "%d:%d:%lf", &hours, &minutes, &seconds) == 3) {
        return hours * 3600.0 + minutes * 60.0 + seconds;
    }
    return std::nullopt;
}

PacketFeed::Read MediaDemuxer::next_packet(AVPacket& packet) {
    if (!context_) return Read::end;
    while (true) {
        const int status = av_read_frame(context_->format.get(), &packet);
        if (status == AVERROR_EOF) return Read::end;
        if (status < 0) {
            error_ = "read error: " + libav_error_text(status);
            return Read::failed;
        }
        if (packet.stream_index != context_->stream_index) {
            av_packet_unref(&packet);
            continue;
        }
        if ((packet.flags & AV_PKT_FLAG_CORRUPT) != 0) {
            av_packet_unref(&packet);
            error_ = "damaged data";
            return Read::failed;
        }
        return Read::packet;
    }
}

}  // namespace vomex
