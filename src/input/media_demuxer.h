// A media file opened through libavformat, reading that one file and nothing
// else: a demuxer that would follow names inside the file (playlists,
// references to other files or URLs) is refused those opens. Feeds the
// packets of the file's main video stream to a decoder.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "input/video_decoder.h"

struct AVCodecParameters;
struct AVStream;

namespace vomex {

class MediaDemuxer final : public PacketFeed {
  public:
    MediaDemuxer();
    ~MediaDemuxer() override;
    MediaDemuxer(const MediaDemuxer&) = delete;
    MediaDemuxer& operator=(const MediaDemuxer&) = delete;

    enum class Open { ok, cant_open, not_recognised, no_video };
    // On failure error() says why.
    Open open(const std::string& path);
    void close();

    // The video stream chosen by open.
    const AVStream& stream() const;
    const AVCodecParameters& parameters() const;

    // Packets of the video stream only; failed on a read error or on a packet
    // the demuxer marks damaged.
    Read next_packet(AVPacket& packet) override;

    const std::string& error() const { return error_; }

    // The video's length as the container states it, in seconds from the
    // stream's start, when it states one (a length it merely estimated from
    // the bitrate or the last timestamps does not count).
    std::optional<double> stated_duration() const;

  private:
    struct Context;
    std::unique_ptr<Context> context_;
    std::string error_;
};

}  // namespace vomex
