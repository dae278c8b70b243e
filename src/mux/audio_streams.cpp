/*
 * Opens a media file to describe its audio streams and find where its video starts. A failure to
 * open or probe it is returned as text in listing.error instead of being thrown. The video search
 * runs last because it consumes packets from the same context.
 */
#include "mux/audio_streams.h"

#include "input/single_file_input.h"

namespace vomex {
namespace {

// The first video stream's start, and where its first packet lies.
void find_video_start(AVFormatContext* context, AudioListing& listing) {
    const int video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Without a video stream the listing's video fields keep their defaults.
    if (video < 0) return;
    const AVStream& stream = *context->streams[video];
    if (stream.start_time != AV_NOPTS_VALUE) {
        listing.video_start_seconds =
            static_cast<double>(stream.start_time) * av_q2d(stream.time_base);
        // The end is known only when both start and duration are: 9000 and 900000 ticks of 1/90000
        // give 0.1 s and 10.1 s.
        if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
            listing.video_end_seconds =
                static_cast<double>(stream.start_time + stream.duration) * av_q2d(stream.time_base);
        }
    }
    PacketHandle packet(av_packet_alloc());
    // The packets find_stream_info read come back first, from the file's start.
    for (int read = 0; packet && read < 1000 && av_read_frame(context, packet.get()) >= 0; ++read) {
        // Noted before the unref below, which resets the packet's stream index. If none of the
        // first 1000 packets is video, video_position keeps its default.
        const bool found = packet->stream_index == video;
        if (found) listing.video_position = packet->pos;
        av_packet_unref(packet.get());
        if (found) break;
    }
}

}  // namespace

AudioListing list_audio_streams(const std::string& path) {
    AudioListing listing;
    SingleFileInput input;
    bool file_failed = false;
    if (const int code = open_single_file_input(path, input, file_failed); code < 0) {
        listing.error = libav_error_text(code);
        return listing;
    }
    AVFormatContext* context = input.format.get();
    if (const int code = avformat_find_stream_info(context, nullptr); code < 0) {
        listing.error = libav_error_text(code);
        return listing;
    }
    listing.opened = true;
    int number = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream& stream = *context->streams[i];
        const AVCodecParameters& p = *stream.codecpar;
        if (p.codec_type != AVMEDIA_TYPE_AUDIO) continue;
        SourceAudioStream a;
        // The index counts streams of every type from 0, the number audio streams only, from 1:
        // after one video stream, the second audio stream has index 2 and number 2.
        a.index = static_cast<int>(i);
        a.number = ++number;
        a.codec = avcodec_get_name(p.codec_id);
        a.sample_rate = p.sample_rate;
        a.channels = p.ch_layout.nb_channels;
        a.bit_rate = p.bit_rate;
        // The raw depth is the count of significant bits; where it is 0, meaning unknown, the
        // coded sample size stands in.
        a.bits = p.bits_per_raw_sample > 0 ? p.bits_per_raw_sample : p.bits_per_coded_sample;
        if (const AVDictionaryEntry* e = av_dict_get(stream.metadata, "language", nullptr, 0)) {
            a.language = e->value;
        }
        if (stream.start_time != AV_NOPTS_VALUE) {
            a.start_seconds = static_cast<double>(stream.start_time) * av_q2d(stream.time_base);
        }
        if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
            a.duration_seconds = static_cast<double>(stream.duration) * av_q2d(stream.time_base);
        } else if (context->duration > 0) {
            // Some containers give a length only for the whole file, in microseconds: 90500000
            // becomes 90.5 s. With neither length known, the default stays.
            a.duration_seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
        }
        listing.streams.push_back(a);
    }
    find_video_start(context, listing);
    return listing;
}

}  // namespace vomex
