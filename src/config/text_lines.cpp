#include "config/text_lines.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>

namespace vomex {

bool file_exists(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

TextLineReader::~TextLineReader() {
    close();
    std::free(buffer_);
}

bool TextLineReader::open(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "re");
    if (file_ == nullptr) return false;
    struct stat info {};
    // fopen accepts a directory; reading it would only fail later.
    if (::fstat(fileno(file_), &info) != 0 || S_ISDIR(info.st_mode)) {
        close();
        return false;
    }
    return true;
}

void TextLineReader::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

TextLineReader::Result TextLineReader::next(std::string& line) {
    if (file_ == nullptr) return Result::error;
    const ssize_t length = ::getline(&buffer_, &capacity_, file_);
    if (length < 0) return std::ferror(file_) ? Result::error : Result::end;
    std::size_t n = static_cast<std::size_t>(length);
    if (n > 0 && buffer_[n - 1] == '\n') --n;
    if (n > 0 && buffer_[n - 1] == '\r') --n;
    line.assign(buffer_, n);
    return Result::line;
}

}  // namespace vomex
