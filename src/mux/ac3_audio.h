// An audio stream DVD-Video does not take as it is: decoded by libavcodec,
// resampled to 48 kHz by libswresample (mono and stereo kept, wider layouts
// mixed to 5.1) and encoded to AC-3 by libavcodec. The samples are laid on
// the program stream's clock from the file's time stamps: what lies before
// the range's first frame is cut, a gap is filled with silence, an overlap
// trimmed, and the stream is padded with silence to the range's end.
#pragma once

#include <cstdint>
#include <deque>

#include "mux/audio_decoder.h"
#include "mux/audio_demuxer.h"
#include "mux/audio_window.h"
#include "mux/packet_stream.h"

struct AVAudioFifo;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct SwrContext;

namespace vomex {

class Ac3Audio final : public PacketStream {
  public:
    // Throws EncodeError (write_failed) when no decoder or encoder opens;
    // a damaged stream throws EncodeError (input_damaged) as it is read.
    Ac3Audio(AudioDemuxer& demuxer, int stream_index, const AudioWindow& window, int channels,
             std::int64_t bit_rate);
    ~Ac3Audio() override;
    Ac3Audio(const Ac3Audio&) = delete;
    Ac3Audio& operator=(const Ac3Audio&) = delete;

    bool next(TimedPacket& packet) override;
    // The encoded stream's parameters, for the muxer.
    const AVCodecParameters& parameters() const { return *parameters_; }
    // Samples of silence put in gaps and at the end, and samples cut.
    std::int64_t silence_samples() const { return silence_; }
    std::int64_t cut_samples() const { return cut_; }

  private:
    void open_encoder(int channels, std::int64_t bit_rate);
    void read_more();
    void take_decoded(const AVFrame& frame);
    void place(const std::uint8_t* const* data, int count, std::int64_t position);
    void write_silence(std::int64_t count);
    void append(const std::uint8_t* const* data, int offset, int count);
    void encode_ready(bool flush);
    void receive_packets();
    [[noreturn]] void fail(const char* step, int code) const;

    AudioDemuxer& demuxer_;
    int index_;
    AudioWindow window_;
    AudioDecoder decoder_;
    AVCodecContext* encoder_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* decoded_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVCodecParameters* parameters_ = nullptr;
    // 48 kHz sample positions on the program stream's clock.
    bool started_ = false;
    std::int64_t timeline_ = 0;  // position of the next sample put in the fifo
    std::int64_t encoded_ = 0;   // position of the next sample sent to the encoder
    std::int64_t end_ = 0;       // the range's end
    std::int64_t silence_ = 0;
    std::int64_t cut_ = 0;
    bool input_ended_ = false;
    bool flushed_ = false;
    std::deque<TimedPacket> ready_;
};

}  // namespace vomex
