// The last step of a program-stream job: once the pass that writes the
// stream has finished the video, it is multiplexed with the job's audio into
// the staged output, which the job then puts in place as usual. Runs on that
// pass's worker thread.
#pragma once

#include "config/job_setup.h"

namespace vomex {

// Does nothing for an elementary-stream job. Throws WriteError.
void write_job_program_stream(JobSetup& setup);

}  // namespace vomex
