// The real stages of a job, plugged into the main loop by the program.
#pragma once

#include "app/job_control.h"
#include "app/shutdown.h"
#include "app/status_window.h"
#include "input/quit_signal.h"

namespace vomex {

// Builds the setup, the passes and the file hooks for this command line. The
// setup's open of the input listens to quit.
JobStages make_job_stages(int argc, char** argv, StatusWindow& window, Shutdown& shutdown,
                          const QuitSignal& quit);

}  // namespace vomex
