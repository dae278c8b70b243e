#include "input/concatenated_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "input/avio_seek.h"
#include "input/libav_handles.h"

namespace vomex {
namespace {

constexpr int kBufferBytes = 1 << 16;

}  // namespace

struct ConcatenatedInput::IoHolder {
    IoContextHandle context;
};

ConcatenatedInput::ConcatenatedInput() : io_(std::make_unique<IoHolder>()) {}

ConcatenatedInput::~ConcatenatedInput() {
    close_file();
}

bool ConcatenatedInput::open(std::vector<std::string> paths) {
    close_file();
    paths_ = std::move(paths);
    starts_.assign(1, 0);
    for (const std::string& path : paths_) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            error_ = path + ": " + std::strerror(errno);
            return false;
        }
        starts_.push_back(starts_.back() + static_cast<std::int64_t>(st.st_size));
    }
    position_ = 0;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferBytes));
    if (buffer == nullptr) {
        error_ = "out of memory";
        return false;
    }
    io_->context.reset(
        avio_alloc_context(buffer, kBufferBytes, 0, this, &read_packet, nullptr, &seek));
    if (!io_->context) {
        av_free(buffer);
        error_ = "out of memory";
        return false;
    }
    return true;
}

AVIOContext* ConcatenatedInput::io() const {
    return io_->context.get();
}

std::int64_t ConcatenatedInput::offset_of(std::size_t file, std::int64_t position) const {
    if (file + 1 >= starts_.size() || position < 0) return -1;
    const std::int64_t offset = starts_[file] + position;
    return offset < starts_[file + 1] ? offset : -1;
}

bool ConcatenatedInput::open_file(std::size_t index) {
    if (fd_ >= 0 && open_index_ == index) return true;
    close_file();
    fd_ = ::open(paths_[index].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = paths_[index] + ": " + std::strerror(errno);
        return false;
    }
    open_index_ = index;
    return true;
}

void ConcatenatedInput::close_file() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int ConcatenatedInput::read(std::uint8_t* buffer, int size) {
    const std::int64_t total = starts_.back();
    if (position_ >= total) return AVERROR_EOF;
    // The file holding the current position: the last one starting at or before it.
    const auto after = std::upper_bound(starts_.begin(), starts_.end() - 1, position_);
    const auto index = static_cast<std::size_t>(after - starts_.begin()) - 1;
    if (!open_file(index)) return AVERROR(EIO);
    const std::int64_t in_file = position_ - starts_[index];
    const std::int64_t left = starts_[index + 1] - position_;
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(size, left));
    ssize_t got = 0;
    do {
        got = ::pread(fd_, buffer, wanted, static_cast<off_t>(in_file));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error_ = paths_[index] + ": " + std::strerror(errno);
        return AVERROR(EIO);
    }
    if (got == 0) {
        // The file is shorter than when it was sized.
        error_ = paths_[index] + ": ends early";
        return AVERROR(EIO);
    }
    position_ += got;
    return static_cast<int>(got);
}

int ConcatenatedInput::read_packet(void* opaque, std::uint8_t* buffer, int size) {
    return static_cast<ConcatenatedInput*>(opaque)->read(buffer, size);
}

std::int64_t ConcatenatedInput::seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<ConcatenatedInput*>(opaque);
    return seek_position(self->position_, self->starts_.back(), offset, whence);
}

}  // namespace vomex
