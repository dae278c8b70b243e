/*
 * Turns a written video file into timed packets in two steps: scan_video_timing reads it front to
 * back to build the timing, then VideoUnits reads one unit per call at its recorded offset. Both
 * use positioned reads, so the descriptor's own file position neither matters nor moves. The file
 * must not change between the steps.
 */
#include "mux/video_units.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "io/encode_error.h"

namespace vomex {
namespace {

constexpr std::size_t kReadBytes = 1 << 20;

[[noreturn]] void fail_read(const std::string& name, int error) {
    throw write_failure("can't read back the video stream for " + name + ": " +
                        std::strerror(error));
}

// Reads exactly size bytes at offset; false at the end of the file.
std::size_t read_at(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset,
                    const std::string& name) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail_read(name, errno);
        // End of file gives a short count, which both callers detect by comparing it with the size
        // asked for.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

StreamTiming scan_video_timing(int fd, const std::string& name) {
    PictureTimingScanner scanner;
    std::vector<std::uint8_t> buffer(kReadBytes);
    for (std::int64_t offset = 0;;) {
        const std::size_t n = read_at(fd, buffer.data(), buffer.size(), offset, name);
        scanner.feed({buffer.data(), n});
        offset += static_cast<std::int64_t>(n);
        // A short read marks the end; a file of exactly 1 MiB takes a second read of 0 bytes.
        if (n < buffer.size()) break;
    }
    try {
        return scanner.finish();
    } catch (const std::runtime_error& error) {
        throw write_failure(std::string(error.what()) + " (" + name + ")");
    }
}

// Keeps a reference to timing, which must outlive this object.
VideoUnits::VideoUnits(int fd, std::string name, const StreamTiming& timing)
    : fd_(fd), name_(std::move(name)), timing_(timing) {}

bool VideoUnits::next(TimedPacket& packet) {
    if (next_ >= timing_.units.size()) return false;
    const AccessUnit& unit = timing_.units[next_++];
    packet.bytes.resize(static_cast<std::size_t>(unit.size));
    if (read_at(fd_, packet.bytes.data(), packet.bytes.size(), unit.offset, name_) !=
        packet.bytes.size()) {
        // Hitting the end of the file sets no errno, so EIO is passed instead.
        fail_read(name_, EIO);
    }
    packet.pts = unit.pts;
    packet.dts = unit.dts;
    packet.duration = unit.duration;
    packet.key = unit.starts_sequence;
    return true;
}

}  // namespace vomex
