#include "d2v_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace vomex::testing {
namespace {

struct CodedPicture {
    std::int64_t position = 0;  // in the concatenated files
    int display = -1;           // display position, from the decoder's output order
    int type = 0;               // AVPictureType
    int flags = 0;              // the project's per-picture flags but the type
};

struct Reading {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    ~Reading() {
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

struct VideoFacts {
    int width = 0;
    int height = 0;
    int stream_id = 0;  // the PID in a transport stream
};

// Reads every picture's packet position, type and flags, and the video's size
// and stream id.
bool read_pictures(const std::string& url, std::vector<CodedPicture>& pictures, VideoFacts& facts) {
    Reading r;
    if (avformat_open_input(&r.format, url.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(r.format, nullptr) < 0) {
        return false;
    }
    const int index = av_find_best_stream(r.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return false;
    const AVCodec* codec = avcodec_find_decoder(r.format->streams[index]->codecpar->codec_id);
    r.codec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(r.codec, r.format->streams[index]->codecpar);
    r.codec->thread_count = 1;
    if (avcodec_open2(r.codec, codec, nullptr) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int shown = 0;
    const auto receive = [&] {
        while (avcodec_receive_frame(r.codec, frame) >= 0) {
            // The packet's number comes back as the picture's timestamp.
            CodedPicture& p = pictures[static_cast<std::size_t>(frame->pts)];
            p.display = shown++;
            p.type = frame->pict_type;
            p.flags = (frame->interlaced_frame ? 0 : 0x40) | (frame->top_field_first ? 0x02 : 0) |
                      (frame->repeat_pict ? 0x01 : 0);
        }
    };
    while (av_read_frame(r.format, packet) >= 0) {
        if (packet->stream_index == index) {
            CodedPicture p;
            p.position = packet->pos;
            packet->pts = static_cast<std::int64_t>(pictures.size());
            packet->dts = AV_NOPTS_VALUE;
            pictures.push_back(p);
            avcodec_send_packet(r.codec, packet);
            receive();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(r.codec, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    facts.width = r.codec->width;
    facts.height = r.codec->height;
    facts.stream_id = r.format->streams[index]->id;
    return std::all_of(pictures.begin(), pictures.end(),
                       [](const CodedPicture& p) { return p.display >= 0 && p.position >= 0; });
}

int type_bits(int type) {
    if (type == AV_PICTURE_TYPE_I) return 0x10;
    if (type == AV_PICTURE_TYPE_P) return 0x20;
    return 0x30;
}

}  // namespace

std::string index_as_d2v(const std::vector<std::string>& files, const D2vWriting& writing) {
    std::vector<std::int64_t> starts = {0};
    std::string url = files.size() == 1 ? files[0] : "concat:";
    for (std::size_t i = 0; i < files.size(); ++i) {
        struct stat st {};
        if (::stat(files[i].c_str(), &st) != 0) return {};
        starts.push_back(starts.back() + st.st_size);
        if (files.size() > 1) url += (i > 0 ? "|" : "") + files[i];
    }
    std::vector<CodedPicture> pictures;
    VideoFacts video;
    if (!read_pictures(url, pictures, video) || pictures.empty()) return {};

    const std::string eol = writing.crlf ? "\r\n" : "\n";
    std::string text = "DGIndexProjectFile16" + eol + std::to_string(files.size()) + eol;
    for (std::size_t i = 0; i < files.size(); ++i) {
        text += (writing.listed_names.empty() ? files[i] : writing.listed_names[i]) + eol;
    }
    const auto setting = [&](const std::string& key, const std::string& value) {
        text += key + "=" + value + eol;
    };
    text += eol;
    setting("Stream_Type", std::to_string(writing.stream_type));
    if (writing.stream_type == 2) {
        char pids[32];
        std::snprintf(pids, sizeof pids, "%x,%x,%x", video.stream_id, 0, 0);
        setting("MPEG2_Transport_PID", pids);
        setting("Transport_Packet_Size", "188");
    }
    setting("MPEG_Type", "2");
    setting("iDCT_Algorithm", "6");
    setting("YUVRGB_Scale", "1");
    setting("Luminance_Filter", "0,0");
    setting("Clipping",
            std::to_string(writing.crop_left) + "," + std::to_string(writing.crop_right) + "," +
                std::to_string(writing.crop_top) + "," + std::to_string(writing.crop_bottom));
    setting("Aspect_Ratio", "4:3");
    setting("Picture_Size",
            std::to_string(video.width - writing.crop_left - writing.crop_right) + "x" +
                std::to_string(video.height - writing.crop_top - writing.crop_bottom));
    setting("Field_Operation", std::to_string(writing.field_operation));
    setting("Frame_Rate", std::to_string(writing.frame_rate_num * 1000 / writing.frame_rate_den) +
                              " (" + std::to_string(writing.frame_rate_num) + "/" +
                              std::to_string(writing.frame_rate_den) + ")");
    setting("Location", "0,0,0,0");
    text += eol;

    // One line per I picture, holding the pictures coded from it up to the
    // next I picture, their flags in display order.
    std::map<std::int64_t, int> i_pictures_at;  // packet position -> I pictures seen there
    char line[64];
    for (std::size_t first = 0; first < pictures.size();) {
        std::size_t end = first + 1;
        while (end < pictures.size() && pictures[end].type != AV_PICTURE_TYPE_I) ++end;
        const CodedPicture& intra = pictures[first];
        if (intra.type != AV_PICTURE_TYPE_I) return {};
        std::vector<const CodedPicture*> shown;
        for (std::size_t k = first; k < end; ++k) shown.push_back(&pictures[k]);
        std::sort(shown.begin(), shown.end(), [](const CodedPicture* a, const CodedPicture* b) {
            return a->display < b->display;
        });
        const std::size_t file =
            static_cast<std::size_t>(
                std::upper_bound(starts.begin(), starts.end() - 1, intra.position) -
                starts.begin()) -
            1;
        const int skip = i_pictures_at[intra.position]++;
        std::snprintf(line, sizeof line, "%x %d %zu %lld %d %d %d", 0x900, 5, file,
                      static_cast<long long>(intra.position - starts[file]), skip, 0, 0);
        text += line;
        for (const CodedPicture* p : shown) {
            // B pictures shown before their line's I picture need the previous group.
            const bool leading = p->type == AV_PICTURE_TYPE_B && p->display < intra.display;
            std::snprintf(line, sizeof line, " %x",
                          (leading ? 0 : 0x80) | type_bits(p->type) | p->flags);
            text += line;
        }
        first = end;
        text += first == pictures.size() ? " ff" + eol : eol;
    }
    if (writing.finished_line) text += eol + "FINISHED 100.00% VIDEO" + eol;
    return text;
}

}  // namespace vomex::testing
