// The files a job writes besides the stream and the log, for front ends and
// scripts: the -progress blocks (a file, or standard output for "-") and the
// -stats rows. Both are created empty by the setup, after the log; the setup
// has already refused them under the name of another of the job's files
// (config/file_roles.h) and checked their folders.
#pragma once

#include <string>

#include "config/job_setup.h"

namespace vomex {

struct ReportFilesResult {
    int code = 0;        // 0, or the setup status of the failure
    std::string detail;  // the text that follows the status's message
};

// Opens job.progress and job.picture_stats for the paths in job.settings.
ReportFilesResult open_report_files(JobSetup& job);

}  // namespace vomex
