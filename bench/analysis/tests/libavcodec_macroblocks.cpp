#include "libavcodec_macroblocks.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/motion_vector.h>
#include <libavutil/opt.h>
}

namespace vomex::analysis::testing {
namespace {

// The decoder's debug output arrives through the log callback, which takes no
// context of ours; the tests run one decode at a time.
std::string g_debug_text;

void collect_log(void*, int, const char* format, va_list args) {
    char text[1024];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    if (n > 0)
        g_debug_text.append(text, static_cast<std::size_t>(std::min<int>(n, sizeof text - 1)));
}

// Cuts the stream before every sequence, group or picture header that follows
// slice data, so each packet holds one picture with the headers before it.
std::vector<std::vector<std::uint8_t>> picture_packets(const std::vector<std::uint8_t>& s) {
    std::vector<std::vector<std::uint8_t>> packets;
    std::size_t begin = 0;
    bool after_slices = false;
    for (std::size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
        const std::uint8_t code = s[i + 3];
        const bool header = code == 0x00 || code == 0xB3 || code == 0xB8;
        if (header && after_slices) {
            packets.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(begin),
                                 s.begin() + static_cast<std::ptrdiff_t>(i));
            begin = i;
            after_slices = false;
        }
        if (code >= 0x01 && code <= 0xAF) after_slices = true;
    }
    packets.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(begin), s.end());
    return packets;
}

int type_of(char c) {
    return c == 'I' ? 1 : c == 'P' ? 2 : c == 'B' ? 3 : 0;
}

// One row of "%2d" quantiser scales, each followed by three characters whose
// first tells the macroblock type. False when the line is no such row.
bool parse_row(const std::string& line, DecodedMacroblocks& picture) {
    std::size_t i = 0;
    bool any = false;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i == line.size()) break;
        int qp = 0;
        const std::size_t digits = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9')
            qp = qp * 10 + (line[i++] - '0');
        if (i == digits || i >= line.size()) return false;
        const char type = line[i];
        i += 3;
        any = true;
        picture.types.push_back(type);
        switch (type) {
            case 'S':
                ++picture.skipped;
                continue;
            case 'i':
            case 'I':
                ++picture.intra;
                break;
            case '>':
                ++picture.forward;
                break;
            case '<':
                ++picture.backward;
                break;
            case 'X':
                ++picture.bidirectional;
                break;
            default:
                return false;
        }
        picture.mquant_sum += qp;
    }
    return any;
}

std::vector<DecodedMacroblocks> parse_debug_text(const std::string& text) {
    std::vector<DecodedMacroblocks> pictures;
    std::istringstream lines(text);
    std::string line;
    bool in_picture = false;
    constexpr const char* kNewFrame = "New frame, type: ";
    while (std::getline(lines, line)) {
        const std::size_t at = line.find(kNewFrame);
        if (at != std::string::npos) {
            pictures.push_back({});
            pictures.back().type = type_of(line[at + std::strlen(kNewFrame)]);
            in_picture = true;
        } else if (in_picture) {
            in_picture = parse_row(line, pictures.back());
        }
    }
    return pictures;
}

// One exported vector: the macroblock it belongs to and its |x| + |y| in half samples.
struct ExportedVector {
    std::size_t macroblock = 0;
    int length = 0;
};

std::vector<ExportedVector> exported_vectors(const AVFrame* frame) {
    std::vector<ExportedVector> vectors;
    const AVFrameSideData* data = av_frame_get_side_data(frame, AV_FRAME_DATA_MOTION_VECTORS);
    if (data == nullptr) return vectors;
    const auto* mv = reinterpret_cast<const AVMotionVector*>(data->data);
    const std::size_t count = data->size / sizeof(AVMotionVector);
    const int mb_width = (frame->width + 15) / 16;
    for (std::size_t k = 0; k < count; ++k) {
        // dst is the centre of the block; motion is in 1/motion_scale samples (2 for MPEG-2).
        const std::size_t mb =
            static_cast<std::size_t>(mv[k].dst_y / 16 * mb_width + mv[k].dst_x / 16);
        const int length = (std::abs(mv[k].motion_x) + std::abs(mv[k].motion_y)) * 2 /
                           std::max<int>(mv[k].motion_scale, 1);
        vectors.push_back({mb, length});
    }
    return vectors;
}

}  // namespace

std::vector<DecodedMacroblocks> decode_macroblock_types(const std::vector<std::uint8_t>& stream) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    context->debug = FF_DEBUG_MB_TYPE | FF_DEBUG_QP;
    context->export_side_data |= AV_CODEC_EXPORT_DATA_MVS;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        throw std::runtime_error("no MPEG-2 decoder");
    }
    g_debug_text.clear();
    av_log_set_callback(collect_log);

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<std::vector<ExportedVector>> vectors;  // per output picture
    auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            vectors.push_back(exported_vectors(frame));
            av_frame_unref(frame);
        }
    };
    for (std::vector<std::uint8_t>& data : picture_packets(stream)) {
        const std::size_t size = data.size();
        data.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = data.data();
        packet->size = static_cast<int>(size);
        avcodec_send_packet(context, packet);
        drain();
    }
    avcodec_send_packet(context, nullptr);
    drain();
    av_log_set_callback(av_log_default_callback);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    std::vector<DecodedMacroblocks> pictures = parse_debug_text(g_debug_text);
    for (std::size_t k = 0; k < pictures.size() && k < vectors.size(); ++k) {
        for (const ExportedVector& v : vectors[k]) {
            const bool skipped =
                v.macroblock < pictures[k].types.size() && pictures[k].types[v.macroblock] == 'S';
            if (!skipped) pictures[k].vector_length_sum += v.length;
        }
    }
    return pictures;
}

std::vector<std::uint8_t> encode_with_libavcodec(const clipgen::ClipRecipe& clip,
                                                 const FfmpegEncode& options) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = clip.width;
    c->height = clip.height;
    c->time_base = {clip.rate_den, clip.rate_num};
    c->framerate = {clip.rate_num, clip.rate_den};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = 15;
    c->max_b_frames = 2;
    c->bit_rate = options.bitrate;
    c->thread_count = 1;
    if (options.interlaced_tools) {
        c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        c->qmax = 28;  // the non-linear scale's limit in this encoder
        for (const auto& [key, value] : {std::pair{"alternate_scan", "1"},
                                         {"intra_vlc", "1"},
                                         {"non_linear_quant", "1"},
                                         {"scplx_mask", "0.5"},
                                         {"mbd", "rd"}}) {
            if (av_opt_set(c, key, value, AV_OPT_SEARCH_CHILDREN) < 0)
                throw std::runtime_error(std::string("mpeg2video has no option ") + key);
        }
    }
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        throw std::runtime_error("no mpeg2video encoder");
    }

    std::vector<std::uint8_t> stream;
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(c, packet) == 0) {
            stream.insert(stream.end(), packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = clip.width;
    frame->height = clip.height;
    av_frame_get_buffer(frame, 0);
    for (int i = 0; i < clip.frames; ++i) {
        av_frame_make_writable(frame);
        const clipgen::Frame source = clipgen::make_frame(clip, i);
        const std::vector<std::uint8_t>* planes[3] = {&source.y, &source.u, &source.v};
        for (int p = 0; p < 3; ++p) {
            const int w = p == 0 ? clip.width : clip.width / 2;
            const int h = p == 0 ? clip.height : clip.height / 2;
            for (int row = 0; row < h; ++row)
                std::memcpy(frame->data[p] + row * frame->linesize[p],
                            planes[p]->data() + static_cast<std::size_t>(row) * w, w);
        }
        frame->pts = i;
        frame->interlaced_frame = options.interlaced_tools ? 1 : 0;
        frame->top_field_first = 1;
        avcodec_send_frame(c, frame);
        drain();
    }
    avcodec_send_frame(c, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    return stream;
}

}  // namespace vomex::analysis::testing
