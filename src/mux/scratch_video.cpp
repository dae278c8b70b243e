/*
 * Swaps the descriptor inside an OutputFile for a nameless scratch file and later swaps it back.
 * The caller holds the displaced descriptor in between, so the diversion must have succeeded
 * before restoring.
 */
#include "mux/scratch_video.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace vomex {
namespace {

namespace fs = std::filesystem;

// An unnamed file in folder: O_TMPFILE, or a name removed at once.
int unnamed_file(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Reached when O_TMPFILE fails, as on filesystems without it; mkostemp fills in the X's in
    // place, so unlink gets the real name.
    std::string name = (folder / ".vomex-video.XXXXXX").string();
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

}  // namespace

std::error_code divert_video_to_scratch(OutputFile& output, FileHandle& program_stream) {
    fs::path folder = fs::path(output.final_path).parent_path();
    if (folder.empty()) folder = ".";
    int fd = output.landing == OutputLanding::replace_at_end ? unnamed_file(folder) : -1;
    if (fd < 0) {
        std::error_code ignored;
        fd = unnamed_file(fs::temp_directory_path(ignored));
    }
    // Returning here leaves output and program_stream untouched.
    if (fd < 0) return {errno, std::generic_category()};
    // Moved out first, since the next assignment replaces the handle.
    program_stream = std::move(output.file);
    output.file = FileHandle(fd);
    reset_for_writing(output);
    return {};
}

void restore_program_stream(OutputFile& output, FileHandle& program_stream) {
    output.file = std::move(program_stream);
}

}  // namespace vomex
