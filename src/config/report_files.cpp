/*
 * Opens the progress file, then the picture statistics file, into the job's handles. The first
 * failure ends the sequence and supplies the returned code and detail; an empty path counts as
 * success and leaves its handle untouched.
 */
#include "config/report_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/setup_details.h"
#include "config/setup_status.h"

namespace vomex {
namespace {

// "-" is a copy of standard output's descriptor.
ReportFilesResult open_one(const std::string& path, bool standard_output_allowed, int code,
                           FileHandle& out) {
    if (path.empty()) return {};
    if (standard_output_allowed && path == "-") {
        // A duplicate can be closed without closing standard output itself.
        out = FileHandle(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    } else {
        out = FileHandle(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    }
    if (!out.is_open()) return {code, name_detail(path) + ": " + std::strerror(errno)};
    return {};
}

}  // namespace

ReportFilesResult open_report_files(JobSetup& job) {
    const EncoderSettings& s = job.settings;
    ReportFilesResult result =
        open_one(s.progress_path, true, kStatusBadProgressFile, job.progress);
    if (result.code != 0) return result;
    // With false, "-" is an ordinary file name here, so the two reports cannot both go to standard
    // output through it.
    return open_one(s.picture_stats_path, false, kStatusBadPictureStatsFile, job.picture_stats);
}

}  // namespace vomex
