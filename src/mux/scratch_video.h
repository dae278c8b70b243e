// While the passes write a program-stream job's video, it goes to a scratch
// file that never has a name (it vanishes with its descriptor, whatever ends
// the process); the staged output keeps its place for the program stream the
// job ends with, so a quit, an error or a signal leaves nothing in either
// case.
#pragma once

#include <system_error>

#include "io/block_file.h"
#include "io/output_file.h"

namespace vomex {

// Gives `output` a fresh scratch file to write the video to, beside the
// output where its folder takes files, else in the temporary folder; the
// staged output's descriptor moves to `program_stream`.
std::error_code divert_video_to_scratch(OutputFile& output, FileHandle& program_stream);

// After the mux: the output writes the program stream again; the scratch file
// is closed, which frees it.
void restore_program_stream(OutputFile& output, FileHandle& program_stream);

}  // namespace vomex
