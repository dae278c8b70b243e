#include "input/media_demuxer.h"

#include <cstdio>

#include "input/libav_handles.h"
#include "input/quit_signal.h"
#include "input/single_file_input.h"

namespace vomex {
namespace {

int quit_raised(void* quit) {
    return static_cast<const QuitSignal*>(quit)->raised() ? 1 : 0;
}

}  // namespace

struct MediaDemuxer::Context {
    SingleFileInput input;
    int stream_index = -1;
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
    bool file_failed = false;
    int status = open_single_file_input(path, context->input, file_failed, &interrupt);
    if (status < 0) {
        error_ = status == AVERROR(ENOMEM) ? "out of memory" : libav_error_text(status);
        if (file_failed) return Open::cant_open;
        return status == AVERROR_INVALIDDATA ? Open::not_recognised : Open::cant_open;
    }
    AVFormatContext* format = context->input.format.get();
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
    return *context_->input.format->streams[context_->stream_index];
}

const AVCodecParameters& MediaDemuxer::parameters() const {
    return *stream().codecpar;
}

std::optional<double> MediaDemuxer::stated_duration() const {
    const AVStream& video = stream();
    if (video.duration != AV_NOPTS_VALUE &&
        context_->input.format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM) {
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
        const int status = av_read_frame(context_->input.format.get(), &packet);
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
