// A source of timed packets for one stream of the program stream: the video
// access units of the elementary stream, or an audio track as it is stored.
// Single-threaded; packets come in decoding order.
#pragma once

#include <cstdint>
#include <vector>

namespace vomex {

struct TimedPacket {
    std::vector<std::uint8_t> bytes;
    std::int64_t pts = 0;  // 90 kHz, from the first displayed picture
    std::int64_t dts = 0;
    std::int64_t duration = 0;
    bool key = false;
};

class PacketStream {
  public:
    virtual ~PacketStream() = default;
    // The next packet; false at the end. Throws on a read failure.
    virtual bool next(TimedPacket& packet) = 0;
};

}  // namespace vomex
