#include "config/write_locations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vomex {
namespace {

namespace fs = std::filesystem;

// With the effective ids, which are what open() is checked against.
int writable(const std::string& path, int extra = 0) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK | extra, AT_EACCESS) == 0 ? 0 : errno;
}

std::string folder_of(const fs::path& path) {
    return path.parent_path().empty() ? std::string(".") : path.parent_path().string();
}

// The folder a new file would go into must exist, be a folder and take files.
std::string folder_problem(const std::string& name, const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return ": " + name + ": the folder " + folder + " does not exist";
        if (errno == ENOTDIR) return ": " + name + ": " + folder + " is not a folder";
        return ": " + name + ": " + folder + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return ": " + name + ": " + folder + " is not a folder";
    if (const int error = writable(folder, X_OK)) {
        return ": " + name + ": can't write in the folder " + folder + ": " + std::strerror(error);
    }
    return {};
}

}  // namespace

std::string write_location_problem(const std::string& name, WriteMode mode) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        // Not there (or a link to nothing): it will be created in its folder.
        if (errno == ENOENT || errno == ENOTDIR) return folder_problem(name, folder_of(name));
        return ": " + name + ": " + std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return ": " + name + " is a folder";
    if (const int error = writable(name)) return ": " + name + ": " + std::strerror(error);
    if (!S_ISREG(st.st_mode) || mode == WriteMode::append) return {};
    // Replaced by a file made where the name leads.
    std::error_code error;
    const fs::path target = fs::canonical(name, error);
    return folder_problem(name, error ? folder_of(name) : folder_of(target));
}

}  // namespace vomex
