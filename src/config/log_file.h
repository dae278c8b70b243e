// The job's plain-text log file: opened by the setup, written block by block by
// the passes, closed by the worker that finishes the last pass.
//
// Several jobs may share one log: a later job appends after a separator of two
// empty lines and two lines of 50 "=". Nothing ever reads the log back.
//
// Every write and the close are checked. A failed write (disk full, I/O error)
// throws a write failure (EncodeError) naming the log file, so the pass driver stops the job
// instead of losing report lines without notice.
#pragma once

#include <string>
#include <string_view>

#include "io/block_file.h"

namespace vomex {

struct LogFile {
    FileHandle file;
    std::string path;  // as given, case kept; for messages
};

// Opens `path` for appending when it exists (and writes the separator), or
// creates it. False when the file cannot be opened or the separator cannot be
// written: the setup then reports "can't open log file".
bool open_log_file(LogFile& log, const std::string& path);

bool is_open(const LogFile& log);

// Appends `text` as it is (the caller supplies the line ends). Does nothing when
// the log is not open, so callers need not test log_enabled themselves.
// Throws a write failure (EncodeError) when the write fails.
void write_log_text(LogFile& log, std::string_view text);

// Closes the log; a failed close (a delayed write error) throws a write failure (EncodeError).
// Nothing happens when the log is not open.
void close_log_file(LogFile& log);

}  // namespace vomex
