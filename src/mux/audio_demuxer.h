// One reading of the audio's media file for all the tracks a program stream
// takes from it: each track pulls its own stream's packets, and packets of
// the other chosen streams read on the way wait in their queues. Packets of
// streams nobody chose are dropped as they are read. Single-threaded.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace vomex {

struct SingleFileInput;

class AudioDemuxer {
  public:
    // Throws EncodeError (write_failed) (the job's output cannot be made) when the file cannot
    // be opened again.
    AudioDemuxer(const std::string& path, const std::vector<int>& stream_indexes);
    ~AudioDemuxer();
    AudioDemuxer(const AudioDemuxer&) = delete;
    AudioDemuxer& operator=(const AudioDemuxer&) = delete;

    const AVStream& stream(int index) const;
    // The next packet of the stream, owned by the caller (av_packet_free);
    // nullptr at the end of the file. Throws EncodeError (write_failed) on a read error.
    AVPacket* next(int index);
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::unique_ptr<SingleFileInput> input_;
    AVFormatContext* context_ = nullptr;  // input_'s
    std::map<int, std::deque<AVPacket*>> queues_;
    bool ended_ = false;
};

}  // namespace vomex
