// An audio stream DVD-Video takes as it is: its packets go into the program
// stream unchanged, timed from the file's own time stamps. Packets before the
// range's first frame or after its last are left out, and a packet that
// overlaps the one before it is dropped, so that time only moves forward.
#pragma once

#include "mux/audio_demuxer.h"
#include "mux/audio_window.h"
#include "mux/packet_stream.h"

struct AVCodecParameters;

namespace vomex {

class PassThroughAudio final : public PacketStream {
  public:
    PassThroughAudio(AudioDemuxer& demuxer, int stream_index, const AudioWindow& window);
    bool next(TimedPacket& packet) override;
    const AVCodecParameters& parameters() const;

  private:
    AudioDemuxer& demuxer_;
    int index_;
    AudioWindow window_;
    std::int64_t last_end_ = INT64_MIN;  // ticks
    bool ended_ = false;
};

}  // namespace vomex
