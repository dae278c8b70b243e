// One reading of the audio's media file for all the tracks a program stream
// takes from it: each track pulls its own stream's packets, and packets of
// the other chosen streams read on the way wait in their queues. Packets of
// streams nobody chose are dropped as they are read. The files that follow
// the first (a project's) are read on in their order, their time stamps put
// on the first file's clock. Single-threaded.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mux/audio_streams.h"

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace vomex {

struct SingleFileInput;

class AudioDemuxer {
  public:
    // Throws EncodeError (write_failed) (the job's output cannot be made) when the file cannot
    // be opened again.
    AudioDemuxer(const std::string& path, const std::vector<int>& stream_indexes,
                 std::vector<AudioFilePart> following = {});
    ~AudioDemuxer();
    AudioDemuxer(const AudioDemuxer&) = delete;
    AudioDemuxer& operator=(const AudioDemuxer&) = delete;

    const AVStream& stream(int index) const;
    // The next packet of the stream, owned by the caller (av_packet_free);
    // nullptr at the end of the file. Throws EncodeError (input_damaged) on a
    // read error or a packet the container marks damaged.
    AVPacket* next(int index);
    const std::string& path() const { return path_; }
    // Throws EncodeError (input_damaged) naming the stream as -audio counts
    // it and the file: "input file damaged: audio stream 2 of in.mkv: cause".
    [[noreturn]] void damaged(int index, const std::string& cause) const;

  private:
    // Opens the next file; false when there is none.
    bool open_next();
    void to_first_clock(AVPacket& packet) const;

    std::string path_;
    std::unique_ptr<SingleFileInput> input_;
    AVFormatContext* context_ = nullptr;  // input_'s: its streams describe them all
    std::vector<AudioFilePart> following_;
    std::size_t next_file_ = 0;
    std::unique_ptr<SingleFileInput> current_;  // a following file being read
    AVFormatContext* reading_ = nullptr;        // the context packets come from
    std::string reading_path_;                  // its file
    double offset_seconds_ = 0.0;               // reading_'s
    std::map<int, std::deque<AVPacket*>> queues_;
    bool ended_ = false;
};

}  // namespace vomex
