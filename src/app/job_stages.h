// The real stages of a job, plugged into the main loop by the program.
#pragma once

#include "app/job_control.h"
#include "app/shutdown.h"
#include "app/status_window.h"

namespace vomex {

// Builds the setup, the passes and the file hooks for this command line.
JobStages make_job_stages(int argc, char** argv, StatusWindow& window, Shutdown& shutdown);

}  // namespace vomex
