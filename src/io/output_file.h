// The output stream: committed GOPs go from the GopBuffer to the OutputFile,
// which only ever receives whole bytes.
//
// A stream only ever appears whole under its name. A regular file (or a name
// not yet taken) is written as an unnamed file in the same folder, or under a
// temporary name there where the file system cannot make unnamed files, and is
// renamed into place by commit_output_file when the job has finished; a failed,
// quit or killed job leaves the file already there untouched. A device or a
// pipe named as the output is written through as the stream is made.
#pragma once

#include <atomic>
#include <string>
#include <system_error>

#include "io/bit_writer.h"
#include "io/block_file.h"

namespace vomex {

// Who has the last word on the stream: the pass that puts it in place, or a
// quit that drops it. Whichever comes first wins; the other then does nothing.
enum class OutputState { open, committing, committed, abandoned };

enum class OutputLanding {
    replace_at_end,  // a regular file: staged, renamed into place by the commit
    write_through,   // a device or a pipe: written directly
};

struct OutputFile : BlockFile {
    OutputLanding landing = OutputLanding::write_through;
    // Where the stream lands: the named output, or the target of a link named
    // as the output (the link itself stays).
    std::string final_path;
    // The staging file's temporary name, set by the setup; empty when the file
    // is unnamed until the commit links it. Never changed while a pass runs, so
    // the quit path may read it while the pass writes.
    std::string staging_path;
    // A file was already there under the name; it stays until the commit.
    bool replaces_existing = false;
    std::atomic<OutputState> state{OutputState::open};
};

// Prepares the output stream for `path` (file.path keeps that name for
// messages). An existing regular file must be writable; it is not touched
// before the commit, and the stream that replaces it gets its permission bits
// (and its owner and group where this process may set them). A new file gets
// the mode the umask leaves.
std::error_code create_output_file(OutputFile& file, const std::string& path);

// Puts the finished stream in place: the staged file is synced, given its name
// and renamed over the output; a write-through output is closed. False when a
// quit has dropped the stream first (nothing is done then). Throws a write failure (EncodeError);
// the old file then stays as it was.
bool commit_output_file(OutputFile& file);

// Drops an unfinished stream, so that it can no longer be put in place: a
// staged file's temporary name is removed (an unnamed one goes with the
// process). The descriptor stays open, since a pass may still be writing to
// it. Safe to call from any thread, at any time, more than once; does nothing
// once the stream is being put in place. True when the stream is dropped (or
// was), false when it is in place or on its way.
bool discard_output_file(OutputFile& file);

// What a quit finds: whether the stream was already in place, and what became
// of the output, for the quit message ("the encode stopped, no stream was
// written, <name> is as it was", ...); empty before any output existed.
struct QuitOutput {
    bool finished = false;
    std::string text;
};
QuitOutput discard_unfinished_output(OutputFile& file);

// Completes a partial last byte with zero bits, appends the GOP's bytes to the
// output file and empties the buffer (gop_bits_total is kept). Throws a write failure
// (EncodeError).
void flush_gop_buffer(GopBuffer& buffer, OutputFile& file);

// Writes the partly filled last block, without padding: the stream's last
// bytes once its last GOP was flushed. The caller then puts the file in place
// with commit_output_file. Throws a write failure (EncodeError).
void write_last_block(OutputFile& file);

}  // namespace vomex
