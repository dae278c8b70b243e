// The files a job writes besides the stream and the log, for front ends and
// scripts: the -progress blocks (a file, or standard output for "-") and the
// -stats rows. Both are created empty by the setup, after the log, and are
// never one of the job's other files: truncating that file would destroy it.
#pragma once

#include <string>

#include "config/job_setup.h"

namespace vomex {

struct ReportFilesResult {
    int code = 0;        // 0, or the setup status of the failure
    std::string detail;  // the text that follows the status's message
};

// Opens job.progress and job.picture_stats for the paths in job.settings.
// same_file tells whether two names lead to one file.
ReportFilesResult open_report_files(JobSetup& job,
                                    bool (*same_file)(const std::string&, const std::string&));

}  // namespace vomex
