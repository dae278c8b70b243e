// A media file opened for libavformat so that it reads that one file and
// nothing else: the name is a file name (never a URL or another protocol's
// syntax), and the demuxer is refused every open it would make on its own
// (playlists, references to other files). Included by sources only.
#pragma once

#include <string>

#include "input/libav_handles.h"

namespace vomex {

struct SingleFileInput {
    AVIOContext* io = nullptr;  // the file itself, closed after the demuxer
    FormatContextHandle format;

    SingleFileInput() = default;
    SingleFileInput(const SingleFileInput&) = delete;
    SingleFileInput& operator=(const SingleFileInput&) = delete;
    ~SingleFileInput() {
        format.reset();
        avio_closep(&io);
    }
};

// Opens the file itself for reading through libavformat, by name only (the
// "file" protocol alone); its waits hear `interrupt` when given. Returns 0 or
// the libavformat error.
int open_file_io(const std::string& path, AVIOContext*& io, const AVIOInterruptCB* interrupt);

// Opens the file and its demuxer (not yet the stream information); every
// wait of both hears `interrupt` when given. Returns 0, or the libavformat
// error: one from opening the file itself has `file_failed` set.
int open_single_file_input(const std::string& path, SingleFileInput& input, bool& file_failed,
                           const AVIOInterruptCB* interrupt = nullptr);

}  // namespace vomex
