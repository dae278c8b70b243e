// The video elementary stream Vomex wrote, read back from its file as access
// units with their time stamps, unchanged byte for byte.
#pragma once

#include <string>

#include "mux/packet_stream.h"
#include "mux/picture_timing.h"

namespace vomex {

// Reads the whole stream once for its picture timing. Throws EncodeError (write_failed) (the
// stream is the job's own output) when it cannot be read or holds no picture.
StreamTiming scan_video_timing(int fd, const std::string& name);

class VideoUnits final : public PacketStream {
  public:
    // fd is not owned and must stay open.
    VideoUnits(int fd, std::string name, const StreamTiming& timing);
    bool next(TimedPacket& packet) override;

  private:
    int fd_;
    std::string name_;
    const StreamTiming& timing_;
    std::size_t next_ = 0;
};

}  // namespace vomex
