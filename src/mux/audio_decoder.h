// libavcodec's decoder for one audio stream of the demuxer, strict about
// damage: a packet it refuses, a frame it fails to make or marks damaged, or
// a check sum that does not match, or an error the decoder logs while it
// goes on past it, ends the job as a damaged input, as a damaged video packet
// does, rather than leaving a hole nobody hears about.
#pragma once

#include "input/libav_error_log.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vomex {

class AudioDemuxer;

class AudioDecoder {
  public:
    // Throws EncodeError (write_failed) when no decoder opens for the stream.
    AudioDecoder(AudioDemuxer& demuxer, int stream_index);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // The packet, or nullptr at the end of the stream. Throws EncodeError
    // (input_damaged) when the decoder refuses it.
    void send(const AVPacket* packet);
    // The next decoded frame into `frame`; false when the decoder needs more
    // or has ended. Throws EncodeError (input_damaged) on a decode error.
    bool receive(AVFrame* frame);
    // Decodes the packet only to find damage; the samples are dropped.
    void check(const AVPacket* packet);

  private:
    void check_log() const;

    AudioDemuxer& demuxer_;
    LibavErrorLog log_;  // outlives the context that logs into it
    int index_;
    AVCodecContext* context_ = nullptr;
    AVFrame* scratch_ = nullptr;  // check()'s
};

}  // namespace vomex
