#include "media_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <fstream>
#include <memory>

namespace vomex::testing {
namespace {

struct Muxer {
    AVFormatContext* format = nullptr;
    ~Muxer() {
        if (format != nullptr) {
            if (format->pb != nullptr) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

struct Encoder {
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    ~Encoder() {
        avcodec_free_context(&codec);
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
    }
};

bool fail(const std::string& what) {
    std::fprintf(stderr, "fixture: %s\n", what.c_str());
    return false;
}

bool open_muxer(Muxer& m, const std::string& path, const std::string& container) {
    if (avformat_alloc_output_context2(&m.format, nullptr, container.c_str(), path.c_str()) < 0) {
        return fail("no muxer " + container);
    }
    if (avio_open(&m.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return fail("can't write " + path);
    return true;
}

bool open_encoder(Encoder& e, const MediaRecipe& media_recipe, const Muxer& m) {
    const AVCodec* codec = avcodec_find_encoder_by_name(media_recipe.codec.c_str());
    if (codec == nullptr) return fail("no encoder " + media_recipe.codec);
    e.codec = avcodec_alloc_context3(codec);
    AVCodecContext* c = e.codec;
    c->width = media_recipe.width;
    c->height = media_recipe.height;
    c->pix_fmt = av_get_pix_fmt(media_recipe.pixel_format.c_str());
    c->time_base = {media_recipe.rate_den, media_recipe.rate_num};
    c->framerate = {media_recipe.rate_num, media_recipe.rate_den};
    c->gop_size = media_recipe.gop;
    c->max_b_frames = media_recipe.codec == "ffv1" ? 0 : media_recipe.b_frames;
    c->thread_count = 1;
    if (media_recipe.codec == "mpeg2video") {
        c->bit_rate = 4'000'000;
        c->rc_max_rate = 9'000'000;
        c->rc_buffer_size = 1'835'008;
        if (media_recipe.interlaced_coding)
            c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    }
    if (media_recipe.codec == "libx264") av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    if (m.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0)
        return fail("can't open encoder " + media_recipe.codec);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    e.frame->format = c->pix_fmt;
    e.frame->width = media_recipe.width;
    e.frame->height = media_recipe.height;
    if (av_frame_get_buffer(e.frame, 0) < 0) return fail("no frame buffer");
    e.scaler = sws_getContext(media_recipe.width, media_recipe.height, AV_PIX_FMT_YUV420P,
                              media_recipe.width, media_recipe.height, c->pix_fmt, SWS_BICUBIC,
                              nullptr, nullptr, nullptr);
    return e.scaler != nullptr;
}

bool drain(Encoder& e, Muxer& m, AVStream* stream) {
    while (true) {
        const int status = avcodec_receive_packet(e.codec, e.packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
        if (status < 0) return fail("encoding failed");
        // One frame long, so that a container's edit list keeps the last one.
        e.packet->duration = 1;
        av_packet_rescale_ts(e.packet, e.codec->time_base, stream->time_base);
        e.packet->stream_index = stream->index;
        if (av_interleaved_write_frame(m.format, e.packet) < 0) return fail("muxing failed");
    }
}

}  // namespace

clipgen::Frame fixture_frame(const MediaRecipe& media_recipe, int index) {
    clipgen::ClipRecipe clip;
    clip.width = media_recipe.width;
    clip.height = media_recipe.height;
    clip.rate_num = media_recipe.rate_num;
    clip.rate_den = media_recipe.rate_den;
    clip.frames = media_recipe.frames;
    clip.pattern = media_recipe.pattern;
    return clipgen::make_frame(clip, index);
}

bool write_media_fixture(const std::string& path, const MediaRecipe& media_recipe) {
    Muxer m;
    Encoder e;
    if (!open_muxer(m, path, media_recipe.container) || !open_encoder(e, media_recipe, m))
        return false;
    AVStream* stream = avformat_new_stream(m.format, nullptr);
    avcodec_parameters_from_context(stream->codecpar, e.codec);
    stream->time_base = e.codec->time_base;
    if (avformat_write_header(m.format, nullptr) < 0) return fail("can't write the header");
    for (int i = 0; i < media_recipe.frames; ++i) {
        const clipgen::Frame source = fixture_frame(media_recipe, i);
        const std::uint8_t* planes[3] = {source.y.data(), source.u.data(), source.v.data()};
        const int pitches[3] = {media_recipe.width, media_recipe.width / 2, media_recipe.width / 2};
        if (av_frame_make_writable(e.frame) < 0) return fail("frame not writable");
        sws_scale(e.scaler, planes, pitches, 0, media_recipe.height, e.frame->data,
                  e.frame->linesize);
        e.frame->pts =
            media_recipe.times.empty() ? i : media_recipe.times[static_cast<std::size_t>(i)];
        e.frame->interlaced_frame = media_recipe.interlaced_coding ? 1 : 0;
        e.frame->top_field_first = media_recipe.top_field_first ? 1 : 0;
        if (avcodec_send_frame(e.codec, e.frame) < 0) return fail("encoder refused a frame");
        if (!drain(e, m, stream)) return false;
    }
    avcodec_send_frame(e.codec, nullptr);
    if (!drain(e, m, stream)) return false;
    return av_write_trailer(m.format) == 0 || fail("can't finish the file");
}

bool remux(const std::string& in, const std::string& out, const std::string& format) {
    AVFormatContext* input = avformat_alloc_context();
    input->flags |= AVFMT_FLAG_GENPTS;  // a raw stream's packets carry no presentation times
    if (avformat_open_input(&input, in.c_str(), nullptr, nullptr) < 0) {
        return fail("can't read " + in);
    }
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input_guard(
        input, [](AVFormatContext* f) { avformat_close_input(&f); });
    if (avformat_find_stream_info(input, nullptr) < 0) return fail("no stream info in " + in);
    const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return fail("no video in " + in);
    Muxer m;
    if (!open_muxer(m, out, format)) return false;
    AVStream* stream = avformat_new_stream(m.format, nullptr);
    avcodec_parameters_copy(stream->codecpar, input->streams[video]->codecpar);
    stream->codecpar->codec_tag = 0;
    stream->time_base = input->streams[video]->time_base;
    if (avformat_write_header(m.format, nullptr) < 0) return fail("can't write the header");
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    while (ok && av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == video) {
            av_packet_rescale_ts(packet, input->streams[video]->time_base, stream->time_base);
            packet->stream_index = stream->index;
            packet->pos = -1;
            ok = av_interleaved_write_frame(m.format, packet) >= 0;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return ok && av_write_trailer(m.format) == 0;
}

int set_display_flags(std::vector<std::uint8_t>& stream, const std::vector<DisplayFlags>& flags,
                      int frame_rate_code) {
    int rewritten = 0;
    int group_start = 0;  // display position of the current group's first picture
    int group_pictures = 0;
    int temporal_reference = 0;
    for (std::size_t i = 0; i + 9 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
        const std::uint8_t code = stream[i + 3];
        if (code == 0xB3 && frame_rate_code != 0) {
            // 12 bits width, 12 bits height, 4 bits aspect, 4 bits frame_rate_code.
            stream[i + 7] = static_cast<std::uint8_t>((stream[i + 7] & 0xF0) | frame_rate_code);
        } else if (code == 0xB8) {
            group_start += group_pictures;
            group_pictures = 0;
        } else if (code == 0x00) {
            temporal_reference = (stream[i + 4] << 2) | (stream[i + 5] >> 6);
            ++group_pictures;
        } else if (code == 0xB5 && (stream[i + 4] >> 4) == 8) {
            // Picture coding extension: byte 7 holds top_field_first (bit 7),
            // repeat_first_field (bit 1) and chroma_420_type (bit 0); byte 8
            // progressive_frame (bit 7).
            const DisplayFlags& f =
                flags[static_cast<std::size_t>(group_start + temporal_reference) % flags.size()];
            std::uint8_t b = stream[i + 7] & 0x7C;
            b |= f.top_field_first ? 0x80 : 0;
            b |= f.repeat_first_field ? 0x02 : 0;
            b |= f.progressive_frame ? 0x01 : 0;
            stream[i + 7] = b;
            stream[i + 8] = static_cast<std::uint8_t>((stream[i + 8] & 0x7F) |
                                                      (f.progressive_frame ? 0x80 : 0));
            ++rewritten;
        }
    }
    return rewritten;
}

std::vector<DisplayFlags> three_two_pulldown() {
    return {{true, true, true}, {false, false, true}, {false, true, true}, {true, false, true}};
}

bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace vomex::testing
