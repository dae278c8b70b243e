// The error-level messages FFmpeg's libraries log about the contexts one
// reader owns: its demuxer, its decoder and the decoder's worker threads (a
// damaged picture the decoder goes on past, a packet the demuxer cuts short,
// a header it cannot read). The libraries have one log callback for the whole
// process; a message is attributed to a log by the opaque pointer of the
// context that logged it (or of that context's parent), so two readers, or
// any other user of the libraries, never see each other's messages. Every
// message still goes on to the libraries' own printing, which keeps its level.
//
// Thread-safe: the decoder's threads log while the owner reads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;

namespace vomex {

class LibavErrorLog {
  public:
    LibavErrorLog();
    // Every context watched must be freed before its log.
    ~LibavErrorLog();
    LibavErrorLog(const LibavErrorLog&) = delete;
    LibavErrorLog& operator=(const LibavErrorLog&) = delete;

    // Sends the context's messages here through its opaque pointer, which the
    // owner must not use for anything else. Before the context is opened.
    void watch(AVFormatContext& context);
    void watch(AVCodecContext& context);

    // Messages logged so far.
    int count() const;
    // Message number `index` (0-based, "decoder: text"), the last one kept
    // when the log holds fewer; empty when nothing was logged.
    std::string message(int index) const;

    // For the process-wide callback.
    void add(std::string text);

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> kept_;  // the first messages, a bounded number
    int count_ = 0;
};

}  // namespace vomex
