// An audio stream DVD-Video takes as it is: its packets go into the program
// stream unchanged, timed from the file's own time stamps. Packets before the
// range's first frame or after its last are left out, and a packet that
// overlaps the one before it is dropped, so that time only moves forward.
// Each packet is decoded too, only to find damage before it reaches the disc.
// Little-endian 16-bit PCM (a WAV's) goes in as the big-endian LPCM the
// muxer takes, each sample's two bytes swapped: the same samples.
#pragma once

#include "mux/audio_decoder.h"
#include "mux/audio_demuxer.h"
#include "mux/audio_window.h"
#include "mux/packet_stream.h"

struct AVCodecParameters;

namespace vomex {

class PassThroughAudio final : public PacketStream {
  public:
    PassThroughAudio(AudioDemuxer& demuxer, int stream_index, const AudioWindow& window,
                     bool byte_swapped = false);
    ~PassThroughAudio() override;
    PassThroughAudio(const PassThroughAudio&) = delete;
    PassThroughAudio& operator=(const PassThroughAudio&) = delete;
    bool next(TimedPacket& packet) override;
    const AVCodecParameters& parameters() const;

  private:
    AudioDemuxer& demuxer_;
    int index_;
    AudioWindow window_;
    AudioDecoder check_;
    AVCodecParameters* swapped_ = nullptr;  // the stream as big-endian LPCM, when swapped
    std::int64_t last_end_ = INT64_MIN;     // ticks
    bool ended_ = false;
};

}  // namespace vomex
