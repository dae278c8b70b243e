// A media file opened through libavformat, reading that one file and nothing
// else: a demuxer that would follow names inside the file (playlists,
// references to other files or URLs) is refused those opens. Feeds the
// packets of the file's main video stream to a decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "input/libav_error_log.h"
#include "input/video_decoder.h"

struct AVCodecParameters;
struct AVStream;
struct AVIOInterruptCB;

namespace vomex {

class QuitSignal;

class MediaDemuxer final : public PacketFeed {
  public:
    MediaDemuxer();
    ~MediaDemuxer() override;
    MediaDemuxer(const MediaDemuxer&) = delete;
    MediaDemuxer& operator=(const MediaDemuxer&) = delete;

    // damaged: the file's content is recognised as a container, but its
    // structure (headers, index, stream parameters) cannot be read.
    enum class Open { ok, cant_open, not_recognised, damaged, no_video, quit };
    // On failure error() says why. While `quit` is given, libavformat's own
    // waits and loops (the open, the stream probe, every read until the next
    // open) give up once it is raised: the open returns quit, a read fails.
    Open open(const std::string& path, const QuitSignal* quit = nullptr);
    // From now on every open reads these bytes, which must outlive the
    // demuxer, in place of the named file; the name still serves to guess
    // the container by its extension.
    void read_from_memory(std::span<const std::uint8_t> bytes) { memory_ = bytes; }
    void close();

    // The video stream chosen by open.
    const AVStream& stream() const;
    const AVCodecParameters& parameters() const;

    // Packets of the video stream only; failed on a read error, on a packet
    // the demuxer marks damaged or cut short by the file's end, and on a read
    // error the file's own input reports at its end.
    Read next_packet(AVPacket& packet) override;

    const std::string& error() const { return error_; }
    // The presentation time of the packet the last failed read refused, in
    // the stream's time base; AV_NOPTS_VALUE when unknown.
    std::int64_t failed_packet_time() const { return failed_packet_time_; }
    // What the demuxer logged about damage in the file.
    const LibavErrorLog& log() const { return log_; }

    // The video's length as the container states it, in seconds from the
    // stream's start, when it states one (a length it merely estimated from
    // the bitrate or the last timestamps does not count).
    std::optional<double> stated_duration() const;

  private:
    Open open_context(const std::string& path, const QuitSignal* quit);

    struct Context;
    // Opens the file's (or the memory's) input for the context.
    int open_input(Context& context, const std::string& path,
                   const AVIOInterruptCB& interrupt) const;
    std::string read_failure(int status, int logged_before) const;

    LibavErrorLog log_;  // outlives the contexts that log into it
    std::optional<std::span<const std::uint8_t>> memory_;
    std::unique_ptr<Context> context_;
    std::string error_;
    std::int64_t failed_packet_time_;
};

}  // namespace vomex
