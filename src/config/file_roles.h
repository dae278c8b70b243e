// The files a job reads and the files it writes, and whether one of them is
// named twice: a log appended to the input, an output over the INI file or a
// project's video file, a preview over the log. Such a job is refused before
// anything is opened for writing, so no file of the user's is ever changed by
// a name given for another purpose.
//
// Two names lead to one file when they lead to the same device and inode
// (links, "./" spellings and relative names all resolved by the file system);
// a file that does not exist yet is known by the absolute name it will be
// created under, its folder resolved. A character device (/dev/null, a
// terminal) holds no file of the user's and may be named twice.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vomex {

enum class FileRole {
    // Read by the job.
    input,
    project_file,  // a video file a .d2v project lists, as found
    ini,
    chapter,
    audio_file,  // -audiofile
    // Written by the job.
    output,
    log,
    preview,
    progress,       // -progress, when it names a file
    picture_stats,  // -stats
};

// What decides whether two names lead to one file.
struct FileIdentity {
    bool exists = false;
    bool is_character_device = false;
    dev_t device = 0;
    ino_t inode = 0;
    // For a file that does not exist: the absolute name it would get, its
    // folder resolved through links (a dangling link leads to its target).
    std::string planned_name;
};

FileIdentity identify_file(const std::string& name);

// The file open on a descriptor (standard input); exists is false when the
// descriptor names nothing.
FileIdentity identify_descriptor(int fd);

bool same_file(const FileIdentity& a, const FileIdentity& b);

// One name that leads to a file of another role: `refused` is the written
// file that cannot be used, `other` the file it would change.
struct FileClash {
    FileRole refused;
    std::string refused_name;
    FileRole other;
    std::string other_name;
};

class JobFiles {
  public:
    // A file the job reads. One that does not exist is left out: nothing of
    // it can be lost, and its own check reports it.
    void add_read(FileRole role, const std::string& name);
    void add_read(FileRole role, const std::string& name, const FileIdentity& identity);
    // A file the job writes, whether it exists yet or not. Written files are
    // added in the order output, log, preview, progress, stats: a later one
    // is refused when it is an earlier one.
    void add_written(FileRole role, const std::string& name);

    // The first written file that is a read file or an earlier written file;
    // nullopt when every name leads to a file of its own.
    std::optional<FileClash> first_clash() const;

  private:
    struct Entry {
        FileRole role;
        std::string name;
        FileIdentity identity;
    };
    std::vector<Entry> read_;
    std::vector<Entry> written_;
};

// The setup status that refuses a clash: the one of the refused file's role.
int clash_status(const FileClash& clash);

// ": <refused name> is the <other role>", with the other file's own name in
// parentheses when it is spelt differently: ": ./in.y4m is the input file
// (in.y4m)", ": title.mpg is a video file of the project".
std::string clash_detail(const FileClash& clash);

}  // namespace vomex
