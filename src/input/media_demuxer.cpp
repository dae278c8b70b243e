#include "input/media_demuxer.h"

#include <cstdio>

extern "C" {
#include <libavutil/opt.h>
}

#include "input/libav_handles.h"
#include "input/memory_io.h"
#include "input/quit_signal.h"
#include "input/single_file_input.h"

namespace vomex {
namespace {

int quit_raised(void* quit) {
    return static_cast<const QuitSignal*>(quit)->raised() ? 1 : 0;
}

}  // namespace

struct MediaDemuxer::Context {
    AVIOContext* io = nullptr;  // the file itself, closed after the demuxer
    MemoryCursor memory;        // or the bytes in memory that io reads
    IoContextHandle memory_io;
    FormatContextHandle format;
    int stream_index = -1;

    ~Context() {
        format.reset();
        if (!memory_io) avio_closep(&io);
    }
};

namespace {

constexpr int kTransportSync = 0x47;

// The MPEG-TS demuxer drops a transport packet cut short by the end of the
// file without a word, and with it the start of a picture: a file must end
// with a whole packet, its sync byte in place. The byte where the cut packet
// starts, if the file ends inside one.
std::optional<std::int64_t> cut_transport_packet(AVFormatContext& format, AVIOContext& io) {
    std::int64_t packet_size = 0;
    if (av_opt_get_int(&format, "ts_packetsize", AV_OPT_SEARCH_CHILDREN, &packet_size) < 0 ||
        packet_size <= 0 || (io.seekable & AVIO_SEEKABLE_NORMAL) == 0) {
        return std::nullopt;
    }
    const std::int64_t size = avio_size(&io);
    const std::int64_t last = size - packet_size;
    // 192-byte packets carry a 4-byte time stamp before the sync byte.
    const std::int64_t sync = last + (packet_size == 192 ? 4 : 0);
    if (last < 0 || avio_seek(&io, sync, SEEK_SET) < 0 || avio_r8(&io) == kTransportSync) {
        return std::nullopt;
    }
    return size - size % packet_size;
}

}  // namespace

MediaDemuxer::MediaDemuxer() : failed_packet_time_(AV_NOPTS_VALUE) {}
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

int MediaDemuxer::open_input(Context& context, const std::string& path,
                             const AVIOInterruptCB& interrupt) const {
    if (memory_) {
        context.memory.bytes = *memory_;
        context.memory_io = make_memory_io(context.memory);
        context.io = context.memory_io.get();
        return context.io != nullptr ? 0 : AVERROR(ENOMEM);
    }
    return open_file_io(path, context.io, &interrupt);
}

MediaDemuxer::Open MediaDemuxer::open_context(const std::string& path, const QuitSignal* quit) {
    AVIOInterruptCB interrupt{nullptr, nullptr};
    if (quit != nullptr) interrupt = {quit_raised, const_cast<QuitSignal*>(quit)};
    auto context = std::make_unique<Context>();
    int status = open_input(*context, path, interrupt);
    if (status < 0) {
        error_ = libav_error_text(status);
        return Open::cant_open;
    }
    // The container is told by the content (the name is used for guessing by
    // its extension only): a file whose content is recognised but cannot be
    // opened is damaged, not unknown.
    const AVInputFormat* container = nullptr;
    const int score = av_probe_input_buffer2(context->io, &container, path.c_str(), nullptr, 0, 0);
    if (score < 0) {
        error_ = libav_error_text(score);
        return score == AVERROR_INVALIDDATA ? Open::not_recognised : Open::cant_open;
    }
    const bool recognised = score > AVPROBE_SCORE_EXTENSION;
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) {
        error_ = "out of memory";
        return Open::cant_open;
    }
    format->pb = context->io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = refuse_nested_open;
    format->interrupt_callback = interrupt;
    log_.watch(*format);
    const int logged_before = log_.count();
    status = avformat_open_input(&format, path.c_str(), container, nullptr);
    if (status < 0) {  // the context is freed by the failed open
        if (!recognised) {
            error_ = libav_error_text(status);
            return status == AVERROR_INVALIDDATA ? Open::not_recognised : Open::cant_open;
        }
        error_ = std::string("its ") + container->long_name +
                 " structure can't be read: " + read_failure(status, logged_before);
        return Open::damaged;
    }
    context->format.reset(format);
    status = avformat_find_stream_info(format, nullptr);
    if (status < 0) {
        error_ = libav_error_text(status);
        return recognised ? Open::damaged : Open::not_recognised;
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

// The demuxer's own message for a failure when it logged one, the code's
// text otherwise.
std::string MediaDemuxer::read_failure(int status, int logged_before) const {
    if (log_.count() > logged_before) return log_.message(logged_before);
    return libav_error_text(status);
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
    AVIOContext* io = context_->io;
    failed_packet_time_ = AV_NOPTS_VALUE;
    while (true) {
        const int logged_before = log_.count();
        const int status = av_read_frame(context_->format.get(), &packet);
        if (status == AVERROR_EOF && io->error == 0) {
            const auto cut = cut_transport_packet(*context_->format, *io);
            if (!cut) return Read::end;
            error_ = "the file ends inside a packet at byte " + std::to_string(*cut);
            return Read::failed;
        }
        if (status < 0) {
            const int code = status == AVERROR_EOF ? io->error : status;
            error_ = "read error at byte " + std::to_string(avio_tell(io)) + ": " +
                     read_failure(code, logged_before);
            return Read::failed;
        }
        if (packet.stream_index != context_->stream_index) {
            av_packet_unref(&packet);
            continue;
        }
        if ((packet.flags & AV_PKT_FLAG_CORRUPT) != 0) {
            // A packet the demuxer could not read whole: cut off by the end
            // of the file, or with its container's checks failed.
            const bool cut = cut_by_end_of_input(*io, packet);
            error_ = std::string(cut ? "the file ends inside a packet" : "damaged packet") +
                     (packet.pos >= 0 ? " at byte " + std::to_string(packet.pos) : "");
            failed_packet_time_ = packet.pts;
            av_packet_unref(&packet);
            return Read::failed;
        }
        return Read::packet;
    }
}

}  // namespace vomex
