#include "reference_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
}

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace vomex::testing {
namespace {

RawFrame copy_frame(const AVFrame& f) {
    RawFrame out;
    const auto copy_plane = [&](int plane, int width, int height, std::vector<std::uint8_t>& to) {
        to.resize(static_cast<std::size_t>(width) * height);
        for (int row = 0; row < height; ++row) {
            std::copy_n(f.data[plane] + static_cast<std::ptrdiff_t>(row) * f.linesize[plane], width,
                        to.begin() + static_cast<std::ptrdiff_t>(row) * width);
        }
    };
    copy_plane(0, f.width, f.height, out.y);
    copy_plane(1, f.width / 2, f.height / 2, out.u);
    copy_plane(2, f.width / 2, f.height / 2, out.v);
    return out;
}

struct Pipeline {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    ~Pipeline() {
        avfilter_graph_free(&graph);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

bool build_graph(Pipeline& p, const AVStream& stream, const std::string& filters) {
    p.graph = avfilter_graph_alloc();
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1",
                  p.codec->width, p.codec->height, p.codec->pix_fmt, stream.time_base.num,
                  stream.time_base.den);
    if (avfilter_graph_create_filter(&p.source, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                     p.graph) < 0 ||
        avfilter_graph_create_filter(&p.sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                     nullptr, p.graph) < 0) {
        return false;
    }
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = p.source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = p.sink;
    const std::string chain = (filters.empty() ? "" : filters + ",") + "format=yuv420p";
    const bool ok =
        avfilter_graph_parse_ptr(p.graph, chain.c_str(), &inputs, &outputs, nullptr) >= 0 &&
        avfilter_graph_config(p.graph, nullptr) >= 0;
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    return ok;
}

}  // namespace

std::vector<RawFrame> decode_through_filters(const std::string& path, const std::string& filters) {
    Pipeline p;
    if (avformat_open_input(&p.format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(p.format, nullptr) < 0) {
        return {};
    }
    const int index = av_find_best_stream(p.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return {};
    const AVStream& stream = *p.format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    p.codec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(p.codec, stream.codecpar);
    p.codec->thread_count = 1;
    if (avcodec_open2(p.codec, codec, nullptr) < 0) return {};

    std::vector<RawFrame> frames;
    AVPacket* packet = av_packet_alloc();
    AVFrame* decoded = av_frame_alloc();
    AVFrame* filtered = av_frame_alloc();
    bool ok = true;
    const auto pull = [&] {
        while (av_buffersink_get_frame(p.sink, filtered) >= 0) {
            frames.push_back(copy_frame(*filtered));
            av_frame_unref(filtered);
        }
    };
    const auto receive = [&] {
        while (avcodec_receive_frame(p.codec, decoded) >= 0) {
            if (p.graph == nullptr) ok = ok && build_graph(p, stream, filters);
            if (!ok) return;
            decoded->pts = decoded->best_effort_timestamp;
            ok = av_buffersrc_add_frame(p.source, decoded) >= 0;
            pull();
        }
    };
    while (ok && av_read_frame(p.format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(p.codec, packet);
            receive();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(p.codec, nullptr);
    receive();
    if (ok && p.source != nullptr) {
        ok = av_buffersrc_add_frame(p.source, nullptr) >= 0;
        pull();
    }
    av_frame_free(&filtered);
    av_frame_free(&decoded);
    av_packet_free(&packet);
    return ok ? frames : std::vector<RawFrame>{};
}

std::vector<RawFrame> ffmpeg_raw_frames(const std::string& path, int width, int height) {
    const std::string command =
        "ffmpeg -nostdin -v error -i '" + path + "' -f rawvideo -pix_fmt yuv420p -";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    std::vector<RawFrame> frames;
    while (true) {
        RawFrame f;
        f.y.resize(luma);
        f.u.resize(luma / 4);
        f.v.resize(luma / 4);
        if (std::fread(f.y.data(), 1, luma, pipe) != luma ||
            std::fread(f.u.data(), 1, luma / 4, pipe) != luma / 4 ||
            std::fread(f.v.data(), 1, luma / 4, pipe) != luma / 4) {
            break;
        }
        frames.push_back(std::move(f));
    }
    const int status = ::pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? frames : std::vector<RawFrame>{};
}

}  // namespace vomex::testing
