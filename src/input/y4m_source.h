// YUV4MPEG2 input from a file (random access by frame number) or from a
// stream such as standard input (frames read once, in order).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "input/frame_source.h"

namespace vomex {

// Name that selects standard input.
inline constexpr std::string_view kStdinName = "-";

class Y4mSource final : public FrameSource {
  public:
    // stdin_fd is read when the path is "-"; it is never closed here.
    explicit Y4mSource(int stdin_fd = STDIN_FILENO) : stdin_fd_(stdin_fd) {}
    ~Y4mSource() override;

    Y4mSource(const Y4mSource&) = delete;
    Y4mSource& operator=(const Y4mSource&) = delete;

    int load() override { return kStatusOk; }
    int open(std::string_view path) override;
    int get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) override;
    int release() override;

    const SourceInfo& info() const override { return info_; }
    bool can_seek() const override { return seekable_; }
    std::string_view error_text() const override { return error_; }

  private:
    int fail(int status, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int open_and_read_header(std::string_view path);
    int open_file_layout(long long first_frame, long long file_size);
    int read_stream_frame(std::uint8_t* y, std::uint8_t* u, std::uint8_t* v);
    int read_first_stream_frame();

    int stdin_fd_;
    int fd_ = -1;
    bool owns_fd_ = false;
    bool seekable_ = false;
    SourceInfo info_;
    long long luma_bytes_ = 0;
    long long chroma_bytes_ = 0;

    // Seekable input: with plain "FRAME\n" headers frame n starts at
    // first_frame_ + n * frame_stride_; otherwise frame_data_ holds where each
    // frame's planes start (built once, at open).
    long long first_frame_ = 0;
    long long frame_stride_ = 0;
    std::vector<long long> frame_data_;

    // Stream input: the next frame number the stream holds, and a sticky
    // status once the stream has ended or lost its frame boundaries. Frame 0
    // is read at open, so a stream without a frame is refused before any
    // encoding, and kept here until it is asked for.
    int next_frame_ = 0;
    int stream_status_ = kStatusOk;
    std::vector<std::uint8_t> first_frame_data_;

    // The quit request while open runs; null otherwise.
    const QuitSignal* quit_ = nullptr;

    char error_[192] = {};
};

}  // namespace vomex
