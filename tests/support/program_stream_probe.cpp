/*
 * Answers questions about a media file by demuxing it with libavformat and decoding it with
 * libavcodec. The probe gathers stream descriptions and the video bytes in one pass, then opens
 * the file again for each audio stream to decode it. The flash and beep searches choose one stream
 * and pass decode_stream a callback, which keeps its state from frame to frame and records a time
 * at each change from dark to bright or from quiet to loud.
 */
#include "program_stream_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <functional>
#include <memory>

namespace vomex::testing {
namespace {

// Owns the demuxer context, so each early return closes it. Closing a null context does nothing,
// which covers a failed open.
struct Input {
    AVFormatContext* context = nullptr;
    ~Input() { avformat_close_input(&context); }
};

// Owns the codec context in the same way, including one that was allocated but could not be
// opened.
struct Decoder {
    AVCodecContext* context = nullptr;
    ~Decoder() { avcodec_free_context(&context); }
};

bool open_input(const std::string& path, Input& in, std::string& error) {
    if (avformat_open_input(&in.context, path.c_str(), nullptr, nullptr) < 0) {
        error = "can't open " + path;
        return false;
    }
    if (avformat_find_stream_info(in.context, nullptr) < 0) {
        error = "no stream information in " + path;
        return false;
    }
    return true;
}

// The stream's parameters must be copied into the context before the codec is opened, since
// decoders may need the size, sample format or extra data stored there. The chain stops at the
// first step that fails.
bool open_decoder(const AVStream& stream, Decoder& decoder) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr) return false;
    decoder.context = avcodec_alloc_context3(codec);
    return decoder.context != nullptr &&
           avcodec_parameters_to_context(decoder.context, stream.codecpar) >= 0 &&
           avcodec_open2(decoder.context, codec, nullptr) >= 0;
}

// Decodes every packet of stream `index`, handing each frame to `take`;
// false on a decoder error.
bool decode_stream(const std::string& path, int index,
                   const std::function<void(const AVFrame&, double)>& take) {
    Input in;
    std::string error;
    if (!open_input(path, in, error)) return false;
    const AVStream& stream = *in.context->streams[index];
    Decoder decoder;
    if (!open_decoder(stream, decoder)) return false;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = true;
    // One packet may yield no frame or several, so frames are taken until the decoder has none
    // ready. Timestamps become seconds through the time base: 90000 at 1/90000 is 1.0. A frame
    // without a timestamp is reported at 0.
    auto drain = [&] {
        while (avcodec_receive_frame(decoder.context, frame) >= 0) {
            const std::int64_t pts = frame->best_effort_timestamp;
            take(*frame, pts == AV_NOPTS_VALUE ? 0.0 : pts * av_q2d(stream.time_base));
        }
    };
    while (av_read_frame(in.context, packet) >= 0) {
        if (packet->stream_index == index) {
            // A refused packet makes the result false but does not stop the loop, so frames from
            // later packets still reach the callback.
            if (avcodec_send_packet(decoder.context, packet) < 0) ok = false;
            drain();
        }
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended, and it then releases the frames it
    // held back for reordering.
    avcodec_send_packet(decoder.context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    return ok;
}

// Returns the stream av_find_best_stream prefers, or a negative number when the file can't be
// opened or has no such stream. Callers test for below zero.
int first_stream_of(const std::string& path, AVMediaType type) {
    Input in;
    std::string error;
    if (!open_input(path, in, error)) return -1;
    return av_find_best_stream(in.context, type, -1, -1, nullptr, 0);
}

}  // namespace

ProbedProgramStream probe_program_stream(const std::string& path) {
    ProbedProgramStream result;
    Input in;
    if (!open_input(path, in, result.error)) return result;
    result.opened = true;
    result.format = in.context->iformat->name;
    // While this stays -1 no packet matches it, so a file without MPEG-2 video yields an empty
    // video vector.
    int video = -1;
    std::vector<int> audio_indexes;
    for (unsigned i = 0; i < in.context->nb_streams; ++i) {
        const AVStream& stream = *in.context->streams[i];
        const AVCodecParameters& p = *stream.codecpar;
        if (p.codec_type == AVMEDIA_TYPE_VIDEO && p.codec_id == AV_CODEC_ID_MPEG2VIDEO) {
            video = static_cast<int>(i);
        } else if (p.codec_type == AVMEDIA_TYPE_AUDIO) {
            ProbedAudio a;
            a.codec = avcodec_get_name(p.codec_id);
            a.sample_rate = p.sample_rate;
            a.channels = p.ch_layout.nb_channels;
            a.bit_rate = p.bit_rate;
            if (const AVDictionaryEntry* e = av_dict_get(stream.metadata, "language", nullptr, 0)) {
                a.language = e->value;
            }
            result.audio.push_back(a);
            audio_indexes.push_back(static_cast<int>(i));
        }
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(in.context, packet) >= 0) {
        if (packet->stream_index == video) {
            result.video.insert(result.video.end(), packet->data, packet->data + packet->size);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Starts true and is cleared by a failing stream, so an opened file without audio keeps it
    // true.
    result.audio_decodes = true;
    for (const int index : audio_indexes) {
        // The frames are not needed here, only whether decoding succeeded.
        if (!decode_stream(path, index, [](const AVFrame&, double) {})) {
            result.audio_decodes = false;
            result.error = "audio stream " + std::to_string(index) + " does not decode";
        }
    }
    return result;
}

std::vector<double> flash_times(const std::string& path) {
    std::vector<double> times;
    const int index = first_stream_of(path, AVMEDIA_TYPE_VIDEO);
    if (index < 0) return times;
    bool bright = true;  // a clip that opens on a flash does not count it
    decode_stream(path, index, [&](const AVFrame& frame, double at) {
        std::int64_t sum = 0;
        for (int y = 0; y < frame.height; ++y) {
            // Rows are linesize bytes apart, which can be more than the width because of padding.
            const std::uint8_t* row =
                frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
            for (int x = 0; x < frame.width; ++x) sum += row[x];
        }
        // Compares the sum with 128 times the pixel count instead of dividing for a mean. At
        // 720x576 the threshold is 53084160.
        const bool now = sum > static_cast<std::int64_t>(128) * frame.width * frame.height;
        // Only the change from dark to bright counts: dark, bright, bright, dark, bright gives two
        // times, those of the second and fifth pictures.
        if (now && !bright) times.push_back(at);
        bright = now;
    });
    return times;
}

std::vector<double> beep_times(const std::string& path) {
    std::vector<double> times;
    const int index = first_stream_of(path, AVMEDIA_TYPE_AUDIO);
    if (index < 0) return times;
    // A beep already sounding when the stream starts has no onset in it.
    double quiet_since = -1.0;
    // Kept outside the callback, as is quiet_since, so a beep or a silence may span several audio
    // frames.
    bool loud = false;
    decode_stream(path, index, [&](const AVFrame& frame, double at) {
        const int channels = frame.ch_layout.nb_channels;
        for (int i = 0; i < frame.nb_samples; ++i) {
            // First channel; planar or packed, float or 16-bit.
            double v = 0.0;
            // Planar formats hold one channel per plane and are indexed by i; packed ones
            // interleave channels, so the first is at i * channels. Integer samples are scaled to
            // the range -1 to 1.
            switch (frame.format) {
                case AV_SAMPLE_FMT_FLTP:
                    v = reinterpret_cast<const float*>(frame.data[0])[i];
                    break;
                case AV_SAMPLE_FMT_FLT:
                    v = reinterpret_cast<const float*>(frame.data[0])[i * channels];
                    break;
                case AV_SAMPLE_FMT_S16P:
                    v = reinterpret_cast<const std::int16_t*>(frame.data[0])[i] / 32768.0;
                    break;
                case AV_SAMPLE_FMT_S16:
                    v = reinterpret_cast<const std::int16_t*>(frame.data[0])[i * channels] /
                        32768.0;
                    break;
                case AV_SAMPLE_FMT_S32:
                    v = reinterpret_cast<const std::int32_t*>(frame.data[0])[i * channels] /
                        2147483648.0;
                    break;
                default:
                    return;
            }
            // The frame's time is that of its first sample; at 48000 Hz, sample 480 lies 10 ms
            // later.
            const double t = at + static_cast<double>(i) / frame.sample_rate;
            if (quiet_since < 0.0) quiet_since = t;
            if (std::fabs(v) > 0.1) {
                // A tone's waveform passes through zero in every cycle, so samples inside a beep
                // also fall below the threshold. Those dips are far shorter than 50 ms and so do
                // not count as new onsets.
                if (!loud && t - quiet_since >= 0.05) times.push_back(t);
                loud = true;
            } else {
                // Set only on the change from loud to quiet, so it marks where the silence began
                // and not its latest sample.
                if (loud) quiet_since = t;
                loud = false;
            }
        }
    });
    return times;
}

}  // namespace vomex::testing
