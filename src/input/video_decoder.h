// libavcodec's decoder for one video stream: packets in, pictures out in
// display order. Used by the sources that decode (media files and .d2v
// projects) on whichever thread reads the source; not shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "input/libav_error_log.h"

struct AVCodec;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

namespace vomex {

// Where the decoder's packets come from: a demuxer, or a filter over one.
class PacketFeed {
  public:
    enum class Read { packet, end, failed };
    virtual ~PacketFeed() = default;
    // Fills `packet` (unreferenced by the caller before each call) with the
    // next packet to decode; failed leaves the reason to the feed.
    virtual Read next_packet(AVPacket& packet) = 0;
};

// Whether libavcodec says a decoded picture is damaged: decoded with errors
// (decode_error_flags) or marked corrupt (concealed, or predicted from a
// missing reference). Either alone is enough; decoders set one without the
// other.
bool decoded_with_errors(const AVFrame& picture);

class VideoDecoder {
  public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // threads: 1, or 0 for as many as libavcodec chooses. false with error()
    // when the codec has no decoder or it cannot be opened.
    bool open(const AVCodecParameters& parameters, int threads);
    // For a raw MPEG stream: codec_id is an AVCodecID.
    bool open_codec(int codec_id, int threads);

    enum class Output { picture, end, feed_failed };
    // Decodes until the next picture (unreferenced first) or the end of the
    // feed's packets and of the pictures the decoder still holds. A packet
    // the decoder rejects does not stop decoding: its error is kept in
    // error() and counted in rejected_packets().
    Output next_picture(PacketFeed& feed, AVFrame& picture);

    // Drops every picture in flight, for a new start of the input.
    void restart();

    const std::string& error() const { return error_; }
    int rejected_packets() const { return rejected_packets_; }
    // What the decoder logged about damage in the stream, its threads' too.
    const LibavErrorLog& log() const { return log_; }
    // The presentation time of the last packet handed to the decoder, in the
    // feed's time base (a decoding time would not compare with the pictures'
    // times); AV_NOPTS_VALUE when it had none. Damage the decoder reports belongs to that packet's
    // picture: a decoder holding pictures back delivers earlier ones meanwhile.
    std::int64_t last_packet_time() const { return last_packet_time_; }
    // The frame rate the coded stream itself states (an MPEG sequence
    // header, H.264 timing information) once a picture has been decoded;
    // {0, 1} or {0, 0} when it states none.
    std::pair<int, int> stated_frame_rate() const;

  private:
    bool finish_open(const AVCodec* codec, int threads);

    LibavErrorLog log_;  // outlives the context that logs into it
    struct Context;
    std::unique_ptr<Context> context_;
    std::string error_;
    int rejected_packets_ = 0;
    std::int64_t last_packet_time_;
    bool feed_ended_ = false;
};

}  // namespace vomex
