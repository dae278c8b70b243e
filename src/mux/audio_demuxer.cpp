#include "mux/audio_demuxer.h"

#include "input/single_file_input.h"
#include "io/encode_error.h"

namespace vomex {
namespace {

[[noreturn]] void fail(const std::string& path, int code) {
    throw write_failure("can't read the audio of " + path + ": " + libav_error_text(code));
}

}  // namespace

AudioDemuxer::AudioDemuxer(const std::string& path, const std::vector<int>& stream_indexes)
    : path_(path) {
    input_ = std::make_unique<SingleFileInput>();
    bool file_failed = false;
    if (const int code = open_single_file_input(path, *input_, file_failed); code < 0) {
        fail(path, code);
    }
    context_ = input_->format.get();
    if (const int code = avformat_find_stream_info(context_, nullptr); code < 0) fail(path, code);
    for (const int index : stream_indexes) queues_[index];
}

AudioDemuxer::~AudioDemuxer() {
    for (auto& [index, queue] : queues_) {
        for (AVPacket* packet : queue) av_packet_free(&packet);
    }
}

const AVStream& AudioDemuxer::stream(int index) const {
    return *context_->streams[index];
}

AVPacket* AudioDemuxer::next(int index) {
    std::deque<AVPacket*>& wanted = queues_.at(index);
    while (wanted.empty() && !ended_) {
        AVPacket* packet = av_packet_alloc();
        if (packet == nullptr) fail(path_, AVERROR(ENOMEM));
        const int code = av_read_frame(context_, packet);
        if (code == AVERROR_EOF) {
            av_packet_free(&packet);
            ended_ = true;
            break;
        }
        if (code < 0) {
            av_packet_free(&packet);
            fail(path_, code);
        }
        const auto queue = queues_.find(packet->stream_index);
        if (queue == queues_.end()) {
            av_packet_free(&packet);
            continue;
        }
        queue->second.push_back(packet);
    }
    if (wanted.empty()) return nullptr;
    AVPacket* packet = wanted.front();
    wanted.pop_front();
    return packet;
}

}  // namespace vomex
