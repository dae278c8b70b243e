// Writes the DVD program stream of a finished job: the video elementary
// stream read back from its scratch file, unchanged, and the audio tracks,
// interleaved by decoding time. Runs once, at the end of the pass that wrote
// the video, on that pass's worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mux/packet_stream.h"
#include "mux/program_stream_writer.h"

struct AVCodecParameters;

namespace vomex {

// One audio stream as it goes into the program stream.
struct MuxAudioTrack {
    const AVCodecParameters* parameters = nullptr;  // as stored; owned by `packets`' source
    std::string language;                           // ISO 639, or empty
    std::unique_ptr<PacketStream> packets;
};

struct MuxSummary {
    std::int64_t bytes = 0;  // the program stream's size
    int video_packets = 0;
};

// The time a DVD decoder waits between the first pack and the first decode:
// the VBV buffer filled at the video's maximum bitrate, in 90 kHz ticks
// (rounded up).
std::int64_t startup_delay_ticks(std::int64_t vbv_buffer_bits, std::int64_t max_bitrate);

// Reads the elementary stream from video_fd and writes the program stream to
// out_fd. Throws EncodeError (write_failed).
MuxSummary write_program_stream(int video_fd, int out_fd, const std::string& name,
                                const VideoTrack& video, std::int64_t startup_delay,
                                std::vector<MuxAudioTrack>& audio);

}  // namespace vomex
