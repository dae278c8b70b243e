// The settings setup: turns the defaults, the INI file and the command line
// into complete, validated settings, opens the frame source, the output, the
// statistics file and the log, and prepares the coding tables.
#pragma once

#include <string>

#include "config/job_setup.h"
#include "config/setup_report.h"
#include "config/setup_status.h"

namespace vomex {

// Runs the setup on job.arguments and leaves its result in status: 0, or the
// first failure's code with the text that names what failed (the provider's
// whole message for 3). Returns the code. The settings in effect, the preview
// request, warnings about adjusted values and the start message are reported
// through report. Runs once, before any worker exists. On failure, whatever
// was already opened stays open until the program ends, except the staged
// output.
int run_setup(JobSetup& job, SetupStatus& status, SetupReport& report);

// True when the job's source is an AviSynth script, which is imported again
// before each pass.
bool source_is_script(const JobSetup& job);

// Imports the script again before a pass, replacing the clip. True when the
// import succeeded and the clip still has the picture size the job was set
// up for: the frame slots, the analysis and the stream headers are all sized
// for that one, so a clip of another size ends the job instead of being coded.
bool reopen_source(JobSetup& job);

// Folder of the running executable with its trailing '/'; empty when unknown.
std::string executable_folder();

// The status-line text announcing where the settings came from; empty when
// there were neither arguments nor an INI file.
std::string start_message(int argument_count, bool ini_used);

}  // namespace vomex
