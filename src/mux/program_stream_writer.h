// The DVD-Video program stream through libavformat's MPEG-PS muxer in its DVD
// variant ("dvd": 2048-byte packs, the 10.08 Mbit/s mux rate, audio in
// private streams). The caller hands it whole packets with 90 kHz time
// stamps, interleaved by decoding time; the bytes go to a file descriptor.
//
// Single-threaded. Every failure of the library or of a write throws
// EncodeError naming the output.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct AVCodecParameters;
struct AVFormatContext;
struct AVIOContext;

namespace vomex {

inline constexpr std::int64_t kDvdMuxRate = 10'080'000;  // bit/s
inline constexpr int kDvdPackBytes = 2048;

struct VideoTrack {
    int width = 0;
    int height = 0;
    std::int64_t max_bitrate = 0;      // bit/s
    std::int64_t vbv_buffer_bits = 0;  // as the sequence header declares
    int frame_rate_num = 25;
    int frame_rate_den = 1;
};

class ProgramStreamWriter {
  public:
    // Writes to fd (not owned); `name` is the output's name for messages.
    ProgramStreamWriter(int fd, std::string name);
    ~ProgramStreamWriter();
    ProgramStreamWriter(const ProgramStreamWriter&) = delete;
    ProgramStreamWriter& operator=(const ProgramStreamWriter&) = delete;

    // Streams are added before start; each returns its index.
    int add_video(const VideoTrack& video);
    // The parameters of an audio stream as it is to be stored; `language` is
    // an ISO 639 code or empty.
    int add_audio(const AVCodecParameters& parameters, const std::string& language);

    // Writes the stream's header. `startup_delay` (90 kHz) is the time the
    // first DTS lies after the first pack's clock reference.
    void start(std::int64_t startup_delay);
    // One packet; pts and dts in 90 kHz from the first displayed picture.
    void write(int stream, std::span<const std::uint8_t> bytes, std::int64_t pts, std::int64_t dts,
               std::int64_t duration, bool key);
    // Flushes the muxer and writes the end code.
    void finish();

    // Bytes written so far.
    std::int64_t bytes_written() const { return bytes_written_; }

  private:
    static int write_callback(void* opaque, std::uint8_t* data, int size);
    [[noreturn]] void fail(const std::string& step, int code) const;

    int fd_;
    std::string name_;
    AVFormatContext* context_ = nullptr;
    AVIOContext* io_ = nullptr;
    int write_errno_ = 0;
    std::int64_t bytes_written_ = 0;
};

}  // namespace vomex
