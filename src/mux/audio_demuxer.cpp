/*
 * Reads the files one after another and sorts their packets into one queue per chosen stream.
 * next() hands out the front of a stream's queue and, when that is empty, reads on, queueing what
 * turns up for the other chosen streams. At a file's end open_next() moves reading_ to the
 * following file, while context_ stays on the first, whose streams and time bases describe the
 * packets of them all. A queue owns its packets until next() gives them to the caller.
 */
#include "mux/audio_demuxer.h"

#include <cmath>

#include "input/single_file_input.h"
#include "io/encode_error.h"

namespace vomex {
namespace {

[[noreturn]] void fail(const std::string& path, int code) {
    throw write_failure("can't read the audio of " + path + ": " + libav_error_text(code));
}

}  // namespace

AudioDemuxer::AudioDemuxer(const std::string& path, const std::vector<int>& stream_indexes,
                           std::vector<AudioFilePart> following)
    : path_(path), following_(std::move(following)) {
    input_ = std::make_unique<SingleFileInput>();
    bool file_failed = false;
    if (const int code = open_single_file_input(path, *input_, file_failed); code < 0) {
        fail(path, code);
    }
    context_ = input_->format.get();
    if (const int code = avformat_find_stream_info(context_, nullptr); code < 0) fail(path, code);
    // Indexing creates an empty queue for each chosen stream. The keys then decide which packets
    // are kept, and next() throws std::out_of_range for an index that isn't among them.
    for (const int index : stream_indexes) queues_[index];
    reading_ = context_;
    reading_path_ = path_;
}

bool AudioDemuxer::open_next() {
    if (next_file_ >= following_.size()) return false;
    const AudioFilePart& part = following_[next_file_++];
    // This closes the previous following file. Packets still queued from it stay valid, since
    // av_read_frame returns reference-counted data.
    current_ = std::make_unique<SingleFileInput>();
    bool file_failed = false;
    const int code = open_single_file_input(part.path, *current_, file_failed);
    if (code < 0) fail(part.path, code);
    reading_ = current_->format.get();
    // Set before the streams are compared, so that damaged() names the new file.
    reading_path_ = part.path;
    if (const int info = avformat_find_stream_info(reading_, nullptr); info < 0) {
        fail(part.path, info);
    }
    for (const auto& [index, queue] : queues_) {
        // The setup found the same streams in every file; one that lost them
        // since cannot continue the audio.
        if (index >= static_cast<int>(reading_->nb_streams) ||
            reading_->streams[index]->codecpar->codec_id !=
                context_->streams[index]->codecpar->codec_id) {
            damaged(index, "the file does not carry the stream");
        }
    }
    offset_seconds_ = part.offset_seconds;
    return true;
}

// A following file's packet in the first file's time base, moved by the
// file's offset.
void AudioDemuxer::to_first_clock(AVPacket& packet) const {
    if (reading_ == context_) return;
    const AVRational from = reading_->streams[packet.stream_index]->time_base;
    const AVRational to = context_->streams[packet.stream_index]->time_base;
    // The offset in ticks of the first file's time base: 2.5 s at 1/48000 is 120000. A packet at
    // 1000 in a 1/1000 time base becomes 48000, then 168000 with the offset.
    const std::int64_t offset = std::llround(offset_seconds_ / av_q2d(to));
    if (packet.pts != AV_NOPTS_VALUE) packet.pts = av_rescale_q(packet.pts, from, to) + offset;
    if (packet.dts != AV_NOPTS_VALUE) packet.dts = av_rescale_q(packet.dts, from, to) + offset;
    packet.duration = av_rescale_q(packet.duration, from, to);
    packet.time_base = to;
}

AudioDemuxer::~AudioDemuxer() {
    for (auto& [index, queue] : queues_) {
        for (AVPacket* packet : queue) av_packet_free(&packet);
    }
}

void AudioDemuxer::damaged(int index, const std::string& cause) const {
    int number = 0;
    // Counts audio streams up to and including this one: with video at 0 and audio at 1 and 2,
    // index 2 is audio stream 2.
    for (int i = 0; i <= index; ++i) {
        if (context_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++number;
    }
    throw input_damage("audio stream " + std::to_string(number) + " of " + reading_path_ + ": " +
                       cause);
}

const AVStream& AudioDemuxer::stream(int index) const {
    return *context_->streams[index];
}

AVPacket* AudioDemuxer::next(int index) {
    std::deque<AVPacket*>& wanted = queues_.at(index);
    while (wanted.empty() && !ended_) {
        AVPacket* packet = av_packet_alloc();
        if (packet == nullptr) fail(path_, AVERROR(ENOMEM));
        const int code = av_read_frame(reading_, packet);
        if (code == AVERROR_EOF) {
            av_packet_free(&packet);
            // One file's end isn't the end of the stream; ended_ is set only when no file follows,
            // and later calls then just empty the queues.
            if (open_next()) continue;
            ended_ = true;
            break;
        }
        if (code < 0) {
            av_packet_free(&packet);
            // No packet came that could name a stream, so the error is put down to the one asked
            // for.
            damaged(index, "read error: " + libav_error_text(code));
        }
        const auto queue = queues_.find(packet->stream_index);
        if (queue == queues_.end()) {
            av_packet_free(&packet);
            continue;
        }
        if ((packet->flags & AV_PKT_FLAG_CORRUPT) != 0) {
            // Copied first, because the packet must be freed before damaged() throws.
            const int damaged_index = packet->stream_index;
            av_packet_free(&packet);
            damaged(damaged_index, "damaged data");
        }
        // Converted before queueing: by the time the packet is taken out, reading_ may already be
        // another file.
        to_first_clock(*packet);
        queue->second.push_back(packet);
    }
    if (wanted.empty()) return nullptr;
    AVPacket* packet = wanted.front();
    wanted.pop_front();
    return packet;
}

}  // namespace vomex
