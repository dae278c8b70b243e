// Several files read as one byte stream, in list order, for libavformat: the
// VOB files of a DVD title continue one another, a picture may begin in one
// file and end in the next. One file is open at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVIOContext;

namespace vomex {

class ConcatenatedInput {
  public:
    ConcatenatedInput();
    ~ConcatenatedInput();
    ConcatenatedInput(const ConcatenatedInput&) = delete;
    ConcatenatedInput& operator=(const ConcatenatedInput&) = delete;

    // Sizes the files and prepares the stream at byte 0; false with error()
    // when a file cannot be opened.
    bool open(std::vector<std::string> paths);

    // The stream for libavformat; owned here.
    AVIOContext* io() const;

    // Offset in the stream of byte `position` of file `file`; -1 when the
    // file has no such byte.
    std::int64_t offset_of(std::size_t file, std::int64_t position) const;

    const std::string& error() const { return error_; }

  private:
    static int read_packet(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
    int read(std::uint8_t* buffer, int size);
    bool open_file(std::size_t index);
    void close_file();

    struct IoHolder;
    std::unique_ptr<IoHolder> io_;
    std::vector<std::string> paths_;
    std::vector<std::int64_t> starts_;  // offset of each file's first byte; total size last
    std::int64_t position_ = 0;
    int fd_ = -1;
    std::size_t open_index_ = 0;
    std::string error_;
};

}  // namespace vomex
