#include "reference_decoders.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <mpeg2dec/mpeg2.h>
}

namespace vomex::testing {
namespace {

// libavcodec reports many bitstream problems only through its log; collect them.
std::mutex g_log_mutex;
std::string g_first_av_error;

void av_log_collector(void*, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR) return;
    std::string line(512, '\0');
    const int length = std::vsnprintf(line.data(), line.size(), format, args);
    line.resize(length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), 511));
    std::lock_guard lock(g_log_mutex);
    if (g_first_av_error.empty()) g_first_av_error = line;
}

DecodedPicture copy_av_frame(const AVFrame* frame) {
    DecodedPicture picture;
    picture.width = frame->width;
    picture.height = frame->height;
    picture.repeat_pict = frame->repeat_pict;
    auto copy_plane = [&](int index, int w, int h, std::vector<std::uint8_t>& out) {
        out.resize(static_cast<std::size_t>(w) * h);
        for (int row = 0; row < h; ++row) {
            std::memcpy(
                &out[static_cast<std::size_t>(row) * w],
                frame->data[index] + static_cast<std::ptrdiff_t>(row) * frame->linesize[index], w);
        }
    };
    copy_plane(0, frame->width, frame->height, picture.y);
    copy_plane(1, frame->width / 2, frame->height / 2, picture.u);
    copy_plane(2, frame->width / 2, frame->height / 2, picture.v);
    return picture;
}

}  // namespace

DecodeResult decode_with_libavcodec(const std::vector<std::uint8_t>& stream, int idct_algo) {
    DecodeResult result;
    {
        std::lock_guard lock(g_log_mutex);
        g_first_av_error.clear();
    }
    av_log_set_callback(av_log_collector);

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    context->idct_algo = idct_algo;
    context->thread_count = 1;
    context->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_COMPLIANT;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        result.error = "cannot open the libavcodec MPEG-2 decoder";
        return result;
    }

    bool failed = false;
    auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            if (frame->decode_error_flags != 0) failed = true;
            result.pictures.push_back(copy_av_frame(frame));
        }
    };
    auto send = [&](AVPacket* p) {
        if (avcodec_send_packet(context, p) < 0) failed = true;
        drain();
    };

    // The MPEG-2 parser does not split at a sequence end code, so a trailing
    // one would reach the decoder inside the last picture's packet, where the
    // strict end-of-slice check counts its 32 bits as surplus slice data ("end
    // mismatch"). It is sent as a packet of its own after the pictures.
    static constexpr std::uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};
    const bool ends_with_end_code =
        stream.size() >= 4 && std::equal(stream.end() - 4, stream.end(), kSequenceEnd);
    const std::size_t picture_bytes = stream.size() - (ends_with_end_code ? 4 : 0);

    // The parser needs the padding bytes the decoder expects after its input.
    std::vector<std::uint8_t> padded(stream.begin(),
                                     stream.begin() + static_cast<std::ptrdiff_t>(picture_bytes));
    padded.resize(picture_bytes + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const std::uint8_t* data = padded.data();
    int remaining = static_cast<int>(picture_bytes);
    while (remaining > 0 && !failed) {
        const int used = av_parser_parse2(parser, context, &packet->data, &packet->size, data,
                                          remaining, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0) {
            failed = true;
            break;
        }
        data += used;
        remaining -= used;
        if (packet->size > 0) send(packet);
    }
    // Flush the parser, then the decoder.
    av_parser_parse2(parser, context, &packet->data, &packet->size, nullptr, 0, AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, 0);
    if (packet->size > 0) send(packet);
    if (ends_with_end_code && !failed) {
        std::vector<std::uint8_t> end(std::begin(kSequenceEnd), std::end(kSequenceEnd));
        end.resize(end.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        AVPacket* end_packet = av_packet_alloc();
        end_packet->data = end.data();
        end_packet->size = 4;
        send(end_packet);
        av_packet_free(&end_packet);
    }
    send(nullptr);

    {
        std::lock_guard lock(g_log_mutex);
        result.error = g_first_av_error;
    }
    if (failed && result.error.empty()) result.error = "libavcodec reported a decoding error";
    result.ok = !failed && result.error.empty();

    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    av_parser_close(parser);
    av_log_set_callback(av_log_default_callback);
    return result;
}

DecodeResult decode_with_libmpeg2(const std::vector<std::uint8_t>& stream) {
    DecodeResult result;
    mpeg2dec_t* decoder = mpeg2_init();
    if (decoder == nullptr) {
        result.error = "cannot start libmpeg2";
        return result;
    }
    const mpeg2_info_t* info = mpeg2_info(decoder);
    std::vector<std::uint8_t> input(stream);
    mpeg2_buffer(decoder, input.data(), input.data() + input.size());
    bool saw_end = false;
    bool failed = false;
    // A sequence end code lets libmpeg2 release its last picture; one is fed
    // when the stream has none, so that every picture comes out.
    std::uint8_t end_code[4] = {0x00, 0x00, 0x01, 0xB7};
    bool fed_end = false;

    auto take_picture = [&] {
        const mpeg2_fbuf_t* fbuf = info->display_fbuf;
        if (fbuf == nullptr || info->sequence == nullptr) return;
        const mpeg2_sequence_t* seq = info->sequence;
        DecodedPicture picture;
        picture.width = static_cast<int>(seq->width);
        picture.height = static_cast<int>(seq->height);
        const std::size_t luma = static_cast<std::size_t>(seq->width) * seq->height;
        const std::size_t chroma = static_cast<std::size_t>(seq->chroma_width) * seq->chroma_height;
        picture.y.assign(fbuf->buf[0], fbuf->buf[0] + luma);
        picture.u.assign(fbuf->buf[1], fbuf->buf[1] + chroma);
        picture.v.assign(fbuf->buf[2], fbuf->buf[2] + chroma);
        result.pictures.push_back(std::move(picture));
    };

    for (;;) {
        const mpeg2_state_t state = mpeg2_parse(decoder);
        if (state == STATE_BUFFER) {
            if (saw_end || fed_end) break;
            mpeg2_buffer(decoder, end_code, end_code + 4);
            fed_end = true;
        } else if (state == STATE_INVALID || state == STATE_INVALID_END) {
            failed = true;
            result.error = "libmpeg2 found an invalid stream";
            break;
        } else if (state == STATE_SLICE || state == STATE_END) {
            take_picture();
            if (state == STATE_END) saw_end = true;
        }
    }
    mpeg2_close(decoder);
    result.ok = !failed;
    return result;
}

std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double plane_psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    if (sum == 0.0) return 99.0;
    const double mse = sum / static_cast<double>(a.size());
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace vomex::testing
