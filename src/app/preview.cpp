#include "app/preview.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "app/preview_bitmap.h"

namespace vomex {
namespace {

constexpr int kLargestWidth = 720;
constexpr int kLargestHeight = 576;
constexpr mode_t kPreviewFileMode = 0644;

bool write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool replace_file_atomically(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    const bool written = ::fchmod(fd, kPreviewFileMode) == 0 && write_all(fd, bytes, size);
    const bool closed = ::close(fd) == 0;
    if (written && closed && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

Preview::Preview() {
    work_.resize(bitmap_file_size(kLargestWidth, kLargestHeight));
    current_.bitmap.reserve(work_.size());
}

void Preview::configure(int aspect_ratio_code, std::string file_path) {
    aspect_ratio_code_.store(aspect_ratio_code);
    file_path_ = std::move(file_path);
}

void Preview::set_listener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

bool Preview::draw(const PreviewPicture& picture) {
    const std::size_t size = bitmap_file_size(picture.width, picture.height);
    if (work_.size() < size) work_.resize(size);
    build_preview_bitmap(picture, work_);
    const bool file_ok =
        file_path_.empty() || replace_file_atomically(file_path_, work_.data(), size);
    std::function<void()> listener;
    {
        std::lock_guard lock(mutex_);
        current_.bitmap.assign(work_.begin(), work_.begin() + static_cast<std::ptrdiff_t>(size));
        current_.width = picture.width;
        current_.height = picture.height;
        current_.aspect_ratio_code = aspect_ratio_code_.load();
        ++current_.generation;
        listener = listener_;
    }
    if (listener) listener();
    return file_ok;
}

bool Preview::latest(PreviewImage& out) const {
    std::lock_guard lock(mutex_);
    if (current_.generation == out.generation) return false;
    out = current_;
    return true;
}

}  // namespace vomex
