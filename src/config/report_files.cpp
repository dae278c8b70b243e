#include "config/report_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "config/settings_derivation.h"
#include "config/setup_details.h"
#include "config/setup_status.h"

namespace vomex {
namespace {

using SameFile = bool (*)(const std::string&, const std::string&);

// The role of the job's file that `path` names ("input", "output", "log"), or
// nullptr for none.
const char* clashing_role(const EncoderSettings& s, const std::string& path, SameFile same_file) {
    struct Role {
        const char* name;
        const std::string* path;
        bool in_use;
    };
    const std::array<Role, 3> roles = {{
        {"input", &s.input_path, !is_standard_input_path(s.input_path)},
        {"output", &s.output_path, true},
        {"log", &s.log_path, s.log_enabled},
    }};
    for (const Role& role : roles) {
        if (role.in_use && same_file(path, *role.path)) return role.name;
    }
    return nullptr;
}

// "-" is a copy of standard output's descriptor.
FileHandle create_report_file(const std::string& path, bool standard_output_allowed) {
    if (standard_output_allowed && path == "-") {
        return FileHandle(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    }
    return FileHandle(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

ReportFilesResult open_one(const EncoderSettings& s, const std::string& path, bool stdout_allowed,
                           int code, FileHandle& out, SameFile same_file) {
    if (path.empty()) return {};
    if (!(stdout_allowed && path == "-")) {
        if (const char* role = clashing_role(s, path, same_file)) {
            return {code, ": " + path + " is the " + role + " file"};
        }
    }
    out = create_report_file(path, stdout_allowed);
    if (!out.is_open()) return {code, name_detail(path) + ": " + std::strerror(errno)};
    return {};
}

}  // namespace

ReportFilesResult open_report_files(JobSetup& job, SameFile same_file) {
    const EncoderSettings& s = job.settings;
    ReportFilesResult result =
        open_one(s, s.progress_path, true, kStatusCannotOpenProgress, job.progress, same_file);
    if (result.code != 0) return result;
    if (s.picture_stats_path == s.progress_path && !s.progress_path.empty()) {
        return {kStatusCannotOpenPictureStats,
                ": " + s.picture_stats_path + " is the progress file"};
    }
    return open_one(s, s.picture_stats_path, false, kStatusCannotOpenPictureStats,
                    job.picture_stats, same_file);
}

}  // namespace vomex
