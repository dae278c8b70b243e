// Sequential reading of a user-written text file line by line (INI file,
// chapter file), telling the end of the file apart from a read error.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vomex {

// Whether a file of that name is there; false only when nothing of that name
// exists, so a name that exists but cannot be opened still counts as present.
bool file_exists(const std::string& path);

class TextLineReader {
  public:
    enum class Result { line, end, error };

    TextLineReader() = default;
    TextLineReader(const TextLineReader&) = delete;
    TextLineReader& operator=(const TextLineReader&) = delete;
    ~TextLineReader();

    // False when the file cannot be opened for reading (a directory included).
    bool open(const std::string& path);
    void close();

    // The next line without its line end; a carriage return before the line
    // feed is dropped too, so files written with CR LF line ends read the same.
    Result next(std::string& line);

  private:
    std::FILE* file_ = nullptr;
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
};

}  // namespace vomex
