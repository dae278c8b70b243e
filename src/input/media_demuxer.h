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

class QuitSignal;

class MediaDemuxer final : public PacketFeed {
  public:
    MediaDemuxer();
    ~MediaDemuxer() override;
    MediaDemuxer(const MediaDemuxer&) = delete;
    MediaDemuxer& operator=(const MediaDemuxer&) = delete;

    enum class Open { ok, cant_open, not_recognised, no_video, quit };
    // On failure error() says why. While `quit` is given, libavformat's own
    // waits and loops (the open, the stream probe, every read until the next
    // open) give up once it is raised: the open returns quit, a read fails.
    Open open(const std::string& path, const QuitSignal* quit = nullptr);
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
    Open open_context(const std::string& path, const QuitSignal* quit);

    struct Context;
    std::unique_ptr<Context> context_;
    std::string error_;
};

}  // namespace vomex
