/*
 * Opens one named file through libavformat's file protocol, then hands that byte stream to a
 * demuxer as custom I/O, leaving both in the caller's SingleFileInput.
 */
#include "input/single_file_input.h"

namespace vomex {

int open_file_io(const std::string& path, AVIOContext*& io, const AVIOInterruptCB* interrupt) {
    AVDictionary* io_options = nullptr;
    av_dict_set(&io_options, "protocol_whitelist", "file", 0);
    // With the prefix in front, a name such as "http:x" is opened as a file of that name, not
    // parsed as another protocol.
    const std::string url = "file:" + path;
    const int status = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, interrupt, &io_options);
    av_dict_free(&io_options);
    return status;
}

int open_single_file_input(const std::string& path, SingleFileInput& input, bool& file_failed,
                           const AVIOInterruptCB* interrupt) {
    file_failed = true;
    int status = open_file_io(path, input.io, interrupt);
    if (status < 0) return status;
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) return AVERROR(ENOMEM);
    file_failed = false;
    format->pb = input.io;
    // Marks pb as the caller's, so a failed open frees the context but leaves input.io for the
    // SingleFileInput destructor to close.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = refuse_nested_open;
    if (interrupt != nullptr) format->interrupt_callback = *interrupt;
    // The name is passed for format guessing by extension only.
    status = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (status < 0) return status;  // the context is freed by the failed open
    input.format.reset(format);
    return 0;
}

}  // namespace vomex
