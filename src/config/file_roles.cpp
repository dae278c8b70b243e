/*
 * Detects when two files of one job are really the same file, so that writing one cannot destroy
 * another. Each name is turned into an identity: device and inode for a file that exists, a
 * resolved path for one still to be created. JobFiles collects these for the files read and
 * written, first_clash compares them, and clash_status and clash_detail turn a hit into a status
 * and message text. Identities are snapshots taken when a file is added, so add the names before
 * the job creates any of them.
 */
#include "config/file_roles.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "config/setup_status.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;

// Links followed at most while looking for where a dangling link points,
// as the kernel's own limit for a path.
constexpr int kMaxLinkHops = 40;

FileIdentity identity_of(const struct stat& st) {
    FileIdentity identity;
    identity.exists = true;
    identity.is_character_device = S_ISCHR(st.st_mode);
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    return identity;
}

// The name a file that is not there yet would be created under: the link it
// may be (a dangling one creates its target) followed, the folder resolved.
std::string planned_name(fs::path path) {
    // A relative target counts from the link's own folder: out/a.m2v pointing to ../b.m2v becomes
    // out/../b.m2v. A chain longer than the limit, or a loop, ends with the name reached so far.
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) break;
        const fs::path target = fs::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    // A bare file name has an empty parent, which realpath would reject. Only the folder is
    // resolved, because realpath fails on a file that does not exist yet.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) != nullptr) {
        return (fs::path(resolved) / path.filename()).lexically_normal().string();
    }
    // The folder cannot be resolved either, so the comparison rests on the text of the absolute
    // path.
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal().string();
}

// The other file's role as the message names it.
const char* role_phrase(FileRole role) {
    switch (role) {
        case FileRole::input:
            return "the input file";
        case FileRole::project_file:
            return "a video file of the project";
        case FileRole::ini:
            return "the ini file";
        case FileRole::chapter:
            return "the chapter file";
        case FileRole::audio_file:
            return "the audio file";
        case FileRole::output:
            return "the output file";
        case FileRole::log:
            return "the log file";
        case FileRole::preview:
            return "the preview file";
        case FileRole::progress:
            return "the progress file";
        case FileRole::picture_stats:
            return "the stats file";
    }
    return "";
}

}  // namespace

FileIdentity identify_file(const std::string& name) {
    struct stat st {};
    // stat follows links, so a link and its target get the same identity.
    if (::stat(name.c_str(), &st) == 0) return identity_of(st);
    FileIdentity identity;
    identity.planned_name = planned_name(name);
    return identity;
}

FileIdentity identify_descriptor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) return identity_of(st);
    return {};
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    if (a.exists != b.exists) return false;
    // An empty planned name, as a failed fstat leaves it, matches nothing.
    if (!a.exists) return !a.planned_name.empty() && a.planned_name == b.planned_name;
    // Devices such as /dev/null hold no content to overwrite, so several roles may share one.
    if (a.is_character_device || b.is_character_device) return false;
    return a.device == b.device && a.inode == b.inode;
}

void JobFiles::add_read(FileRole role, const std::string& name) {
    add_read(role, name, identify_file(name));
}

void JobFiles::add_read(FileRole role, const std::string& name, const FileIdentity& identity) {
    // A missing input has no content to lose and is left out, whereas written files are kept even
    // when missing, since two of them could create the same file.
    if (identity.exists) read_.push_back({role, name, identity});
}

void JobFiles::add_written(FileRole role, const std::string& name) {
    written_.push_back({role, name, identify_file(name)});
}

std::optional<FileClash> JobFiles::first_clash() const {
    for (std::size_t w = 0; w < written_.size(); ++w) {
        const Entry& written = written_[w];
        for (const Entry& read : read_) {
            if (same_file(written.identity, read.identity)) {
                return FileClash{written.role, written.name, read.role, read.name};
            }
        }
        // Of two written files the one added later is refused, so the order of add_written calls
        // decides which status the user sees.
        for (std::size_t earlier = 0; earlier < w; ++earlier) {
            if (same_file(written.identity, written_[earlier].identity)) {
                return FileClash{written.role, written.name, written_[earlier].role,
                                 written_[earlier].name};
            }
        }
    }
    return std::nullopt;
}

int clash_status(const FileClash& clash) {
    switch (clash.refused) {
        case FileRole::output:
            return kStatusOutputClash;
        case FileRole::log:
            return kStatusLogClash;
        case FileRole::progress:
            return kStatusBadProgressFile;
        case FileRole::picture_stats:
            return kStatusBadPictureStatsFile;
        default:
            return kStatusBadPreviewFile;
    }
}

std::string clash_detail(const FileClash& clash) {
    // Starts with a colon to follow a message, as in ": a.log is the output file (./a.log)"; the
    // bracket is dropped when both names are spelled alike.
    std::string detail = ": " + clash.refused_name + " is " + role_phrase(clash.other);
    if (clash.other_name != clash.refused_name) detail += " (" + clash.other_name + ")";
    return detail;
}

}  // namespace vomex
