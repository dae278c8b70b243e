// The last step of a program-stream job: once the pass that writes the
// stream has finished the video, it is multiplexed with the job's audio into
// the staged output, which the job then puts in place as usual. Runs on that
// pass's worker thread.
#pragma once

#include <cstdint>
#include <string>

#include "config/job_setup.h"

namespace vomex {

// The finished program stream: its size and the CPU time (seconds, of the
// worker thread) its audio and its multiplexing took.
struct ProgramStreamReport {
    std::int64_t bytes = 0;
    double cpu_seconds = 0.0;
};

// "program stream: 23711744 bytes, audio and mux 0.15 s CPU".
std::string program_stream_text(const ProgramStreamReport& report);

// Does nothing for an elementary-stream job (and reports zeros). Throws
// EncodeError.
ProgramStreamReport write_job_program_stream(JobSetup& setup);

}  // namespace vomex
