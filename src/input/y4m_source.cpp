#include "input/y4m_source.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "input/quit_signal.h"
#include "input/y4m_header.h"

namespace vomex {
namespace {

constexpr std::string_view kPlainFrameHeader = "FRAME\n";
// Frame headers walked between two looks at the quit request.
constexpr int kFramesPerQuitCheck = 1024;

constexpr long long kReadError = -1;
constexpr long long kReadQuit = -2;

// Reads up to size bytes, at offset when offset >= 0 (seekable input) or
// from the current position; stops early only at the end of the data. A
// stream read waits for data beside `quit` when one is given. Returns the
// bytes read, kReadError on a read error or kReadQuit when the quit came first.
long long read_full(int fd, void* buffer, std::size_t size, long long offset,
                    const QuitSignal* quit = nullptr) {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        if (offset < 0 && quit != nullptr) {
            const WaitResult wait = wait_readable(fd, quit);
            if (wait == WaitResult::quit) return kReadQuit;
            if (wait == WaitResult::error) return kReadError;
        }
        const ssize_t got = offset >= 0
                                ? ::pread(fd, out + done, size - done,
                                          static_cast<off_t>(offset + static_cast<long long>(done)))
                                : ::read(fd, out + done, size - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            // A descriptor left non-blocking by whoever handed it over.
            if (errno == EAGAIN) {
                const WaitResult wait = wait_readable(fd, quit);
                if (wait == WaitResult::quit) return kReadQuit;
                if (wait == WaitResult::ready) continue;
            }
            return kReadError;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

enum class LineRead { ok, end_at_start, end_inside, too_long, error, quit };

// One header line, without its newline, into buffer (capacity bytes). A
// stream is read byte by byte so that nothing after the newline is consumed.
LineRead read_line(int fd, long long offset, char* buffer, std::size_t capacity,
                   std::size_t& length, const QuitSignal* quit = nullptr) {
    if (offset >= 0) {
        const long long got = read_full(fd, buffer, capacity, offset);
        if (got < 0) return LineRead::error;
        if (got == 0) return LineRead::end_at_start;
        const void* newline = std::memchr(buffer, '\n', static_cast<std::size_t>(got));
        if (newline == nullptr) {
            return static_cast<std::size_t>(got) < capacity ? LineRead::end_inside
                                                            : LineRead::too_long;
        }
        length = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer);
        return LineRead::ok;
    }
    for (std::size_t i = 0; i < capacity; ++i) {
        const long long got = read_full(fd, buffer + i, 1, -1, quit);
        if (got == kReadQuit) return LineRead::quit;
        if (got < 0) return LineRead::error;
        if (got == 0) return i == 0 ? LineRead::end_at_start : LineRead::end_inside;
        if (buffer[i] == '\n') {
            length = i;
            return LineRead::ok;
        }
    }
    return LineRead::too_long;
}

}  // namespace

Y4mSource::~Y4mSource() {
    release();
}

int Y4mSource::fail(int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error_, sizeof error_, format, args);
    va_end(args);
    return status;
}

int Y4mSource::release() {
    if (owns_fd_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    owns_fd_ = false;
    seekable_ = false;
    info_ = SourceInfo{};
    first_frame_ = 0;
    frame_stride_ = 0;
    frame_data_.clear();
    frame_data_.shrink_to_fit();
    next_frame_ = 0;
    stream_status_ = kStatusOk;
    first_frame_data_.clear();
    first_frame_data_.shrink_to_fit();
    return kStatusOk;
}

int Y4mSource::open(std::string_view path) {
    release();
    error_[0] = '\0';
    // Only the open's own reads hear the quit (see OpenOptions).
    quit_ = open_options().quit;
    const int status = open_and_read_header(path);
    quit_ = nullptr;
    return status;
}

int Y4mSource::open_and_read_header(std::string_view path) {
    const std::string name(path);
    if (path == kStdinName) {
        fd_ = stdin_fd_;
    } else {
        // A FIFO without a writer would block open(2) beyond the reach of a
        // quit: it is opened at once and waited on with poll instead, and
        // made blocking again for the passes' reads.
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) return fail(kStatusY4mCantOpen, "%s: %s", name.c_str(), std::strerror(errno));
        owns_fd_ = true;
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    }

    // Standard input is always read as a stream, however it is connected, so
    // that "-" behaves the same from a pipe and from a redirected file.
    struct stat st {};
    seekable_ = path != kStdinName && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    const long long header_offset = seekable_ ? 0 : -1;

    char line[kY4mMaxHeaderLine];
    std::size_t length = 0;
    int status = kStatusOk;
    switch (read_line(fd_, header_offset, line, sizeof line, length, quit_)) {
        case LineRead::ok:
            break;
        case LineRead::quit:
            status = kStatusQuitRequested;
            break;
        case LineRead::end_at_start:
            status = fail(kStatusY4mBadHeader, "empty input");
            break;
        case LineRead::end_inside:
        case LineRead::too_long:
            status = fail(kStatusY4mBadHeader, "header line has no end");
            break;
        case LineRead::error:
            status = fail(kStatusY4mCantOpen, "%s: %s", name.c_str(), std::strerror(errno));
            break;
    }
    if (status == kStatusOk) {
        const Y4mHeader header = parse_y4m_header(std::string_view(line, length));
        if (header.status != kStatusOk) {
            status = fail(header.status, "%s", header.problem);
        } else {
            info_.width = header.width;
            info_.height = header.height;
            info_.frame_rate_num = header.rate_num;
            info_.frame_rate_den = header.rate_den;
            info_.interlace = header.interlace;
            info_.sample_aspect_num = header.sample_aspect_num;
            info_.sample_aspect_den = header.sample_aspect_den;
            // Frames are read straight into slots sized for the largest
            // accepted picture: refuse anything larger before any read.
            status = open_size_status(header.width, header.height);
            if (status != kStatusOk) fail(status, "%dx%d", header.width, header.height);
        }
    }
    if (status == kStatusOk) {
        luma_bytes_ = static_cast<long long>(info_.width) * info_.height;
        chroma_bytes_ = luma_bytes_ / 4;
        status = seekable_ ? open_file_layout(static_cast<long long>(length) + 1, st.st_size)
                           : read_first_stream_frame();
    }
    if (status != kStatusOk) {
        const SourceInfo partial = info_;
        release();
        info_ = partial;
    }
    return status;
}

int Y4mSource::open_file_layout(long long first_frame, long long file_size) {
    const long long frame_bytes = luma_bytes_ + 2 * chroma_bytes_;
    const long long stride = static_cast<long long>(kPlainFrameHeader.size()) + frame_bytes;
    const long long data_bytes = file_size - first_frame;
    if (data_bytes <= 0) return fail(kStatusY4mNoFrames, "no frame after the header");

    // Usual case: every frame header is a plain "FRAME\n", so the size alone
    // gives the count. First and last headers are checked to confirm it.
    if (data_bytes % stride == 0 && data_bytes / stride <= INT_MAX) {
        const long long count = data_bytes / stride;
        char head[6];
        const bool plain =
            read_full(fd_, head, sizeof head, first_frame) == 6 &&
            std::string_view(head, 6) == kPlainFrameHeader &&
            read_full(fd_, head, sizeof head, first_frame + (count - 1) * stride) == 6 &&
            std::string_view(head, 6) == kPlainFrameHeader;
        if (plain) {
            first_frame_ = first_frame;
            frame_stride_ = stride;
            info_.source_frame_count = static_cast<int>(count);
            info_.frame_count_known = true;
            return kStatusOk;
        }
    }

    // Frame parameters or a damaged end: walk the frame headers once.
    char line[kY4mMaxFrameHeaderLine];
    long long offset = first_frame;
    while (offset < file_size) {
        const int frame = static_cast<int>(frame_data_.size());
        if (frame == INT_MAX) return fail(kStatusY4mBadFrameHeader, "too many frames");
        if (frame % kFramesPerQuitCheck == 0 && quit_ != nullptr && quit_->raised()) {
            return kStatusQuitRequested;
        }
        std::size_t length = 0;
        switch (read_line(fd_, offset, line, sizeof line, length)) {
            case LineRead::ok:
                break;
            case LineRead::end_at_start:
            case LineRead::end_inside:
                return fail(kStatusY4mTruncated, "frame %d: header cut off", frame);
            case LineRead::too_long:
                return fail(kStatusY4mBadFrameHeader, "frame %d: header line has no end", frame);
            case LineRead::error:
            case LineRead::quit:  // only streams wait
                return fail(kStatusY4mTruncated, "frame %d: %s", frame, std::strerror(errno));
        }
        if (!is_y4m_frame_header(std::string_view(line, length))) {
            return fail(kStatusY4mBadFrameHeader, "frame %d: no FRAME header", frame);
        }
        const long long data = offset + static_cast<long long>(length) + 1;
        if (file_size - data < frame_bytes) {
            return fail(kStatusY4mTruncated, "frame %d: %lld of %lld bytes", frame,
                        file_size - data, frame_bytes);
        }
        frame_data_.push_back(data);
        offset = data + frame_bytes;
    }
    if (frame_data_.empty()) return fail(kStatusY4mNoFrames, "no frame after the header");
    info_.source_frame_count = static_cast<int>(frame_data_.size());
    info_.frame_count_known = true;
    return kStatusOk;
}

int Y4mSource::read_first_stream_frame() {
    first_frame_data_.resize(static_cast<std::size_t>(luma_bytes_ + 2 * chroma_bytes_));
    std::uint8_t* const y = first_frame_data_.data();
    const int status = read_stream_frame(y, y + luma_bytes_, y + luma_bytes_ + chroma_bytes_);
    if (status == kStatusEndOfInput) return fail(kStatusY4mNoFrames, "no frame after the header");
    if (status == kStatusOk) next_frame_ = 1;
    return status;
}

int Y4mSource::get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    if (fd_ < 0) return fail(kStatusY4mFrameUnavailable, "no input open");
    if (!seekable_) {
        if (n == 0 && !first_frame_data_.empty()) {
            const std::uint8_t* data = first_frame_data_.data();
            std::memcpy(y, data, static_cast<std::size_t>(luma_bytes_));
            std::memcpy(u, data + luma_bytes_, static_cast<std::size_t>(chroma_bytes_));
            std::memcpy(v, data + luma_bytes_ + chroma_bytes_,
                        static_cast<std::size_t>(chroma_bytes_));
            return kStatusOk;
        }
        if (stream_status_ != kStatusOk) return stream_status_;
        if (n < next_frame_) {
            return fail(kStatusY4mFrameUnavailable, "frame %d: standard input can't go back", n);
        }
        // Frames before n are read into the destination and overwritten.
        while (next_frame_ <= n) {
            const int status = read_stream_frame(y, u, v);
            if (status != kStatusOk) {
                stream_status_ = status;
                return status;
            }
            ++next_frame_;
        }
        return kStatusOk;
    }

    if (n < 0 || n >= info_.source_frame_count) {
        return fail(kStatusY4mFrameUnavailable, "frame %d of %d", n, info_.source_frame_count);
    }
    long long data = 0;
    if (frame_data_.empty()) {
        const long long start = first_frame_ + static_cast<long long>(n) * frame_stride_;
        char head[6];
        if (read_full(fd_, head, sizeof head, start) != 6 ||
            std::string_view(head, 6) != kPlainFrameHeader) {
            return fail(kStatusY4mBadFrameHeader, "frame %d: no FRAME header", n);
        }
        data = start + 6;
    } else {
        data = frame_data_[static_cast<std::size_t>(n)];
    }
    const long long sizes[3] = {luma_bytes_, chroma_bytes_, chroma_bytes_};
    std::uint8_t* const planes[3] = {y, u, v};
    for (int p = 0; p < 3; ++p) {
        const long long got = read_full(fd_, planes[p], static_cast<std::size_t>(sizes[p]), data);
        if (got < 0)
            return fail(kStatusY4mFrameUnavailable, "frame %d: %s", n, std::strerror(errno));
        if (got != sizes[p]) return fail(kStatusY4mTruncated, "frame %d: input ends inside it", n);
        data += sizes[p];
    }
    return kStatusOk;
}

int Y4mSource::read_stream_frame(std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    const int frame = next_frame_;
    char line[kY4mMaxFrameHeaderLine];
    std::size_t length = 0;
    switch (read_line(fd_, -1, line, sizeof line, length, quit_)) {
        case LineRead::ok:
            break;
        case LineRead::quit:
            return kStatusQuitRequested;
        case LineRead::end_at_start:
            return fail(kStatusEndOfInput, "input ended after %d frames", frame);
        case LineRead::end_inside:
            return fail(kStatusY4mTruncated, "frame %d: header cut off", frame);
        case LineRead::too_long:
            return fail(kStatusY4mBadFrameHeader, "frame %d: header line has no end", frame);
        case LineRead::error:
            return fail(kStatusY4mFrameUnavailable, "frame %d: %s", frame, std::strerror(errno));
    }
    if (!is_y4m_frame_header(std::string_view(line, length))) {
        return fail(kStatusY4mBadFrameHeader, "frame %d: no FRAME header", frame);
    }
    const long long sizes[3] = {luma_bytes_, chroma_bytes_, chroma_bytes_};
    std::uint8_t* const planes[3] = {y, u, v};
    for (int p = 0; p < 3; ++p) {
        const long long got =
            read_full(fd_, planes[p], static_cast<std::size_t>(sizes[p]), -1, quit_);
        if (got == kReadQuit) return kStatusQuitRequested;
        if (got < 0) {
            return fail(kStatusY4mFrameUnavailable, "frame %d: %s", frame, std::strerror(errno));
        }
        if (got != sizes[p])
            return fail(kStatusY4mTruncated, "frame %d: input ends inside it", frame);
    }
    return kStatusOk;
}

}  // namespace vomex
