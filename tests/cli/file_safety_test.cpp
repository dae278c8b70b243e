// No file of the user's is changed by a name given for another purpose: every
// file the job writes that is a file it reads (under any spelling) or another
// file it writes is refused at setup, naming both; the folders it writes in
// are checked before a byte of the input is read; a replaced output keeps the
// old file's permissions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clip_generator.h"
#include "run_program.h"
#include "support/d2v_writer.h"
#include "support/media_fixtures.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing::run_program;

// The exit status of every setup failure.
constexpr int kSetupFailed = 1;

// Each test runs the built program in a folder of its own, so the relative names in its arguments
// and in the expected messages mean files of that folder.
class FileSafety : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X in place, so the name has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/vomex_file_safety_XXXXXX";
        dir = ::mkdtemp(name);
        clipgen::ClipRecipe clip;
        clip.width = 64;
        clip.height = 48;
        // The permissions test counts 5 decoded pictures, so this number and the one there change
        // together.
        clip.frames = 5;
        ASSERT_TRUE(clipgen::write_y4m(dir + "/in.y4m", clip));
        // The ini and chapter files need some content: the refusal test compares their bytes
        // before and after a run and stops at an empty file.
        std::ofstream(dir + "/cq.ini") << "*CQ 4\n";
        std::ofstream(dir + "/ch.txt") << "2\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    // A DVD-like title and two projects over it: one listing it by its path,
    // one by a Windows path, found by its name beside the project.
    void write_projects() {
        testing::MediaRecipe mpeg2;
        mpeg2.codec = "mpeg2video";
        mpeg2.container = "vob";
        mpeg2.frames = 6;
        ASSERT_TRUE(testing::write_media_fixture(dir + "/title.mpg", mpeg2));
        ASSERT_TRUE(testing::write_media_fixture(dir + "/beside.mpg", mpeg2));
        std::ofstream(dir + "/title.d2v") << testing::index_as_d2v({dir + "/title.mpg"}, {});
        // The index is still built from the real beside.mpg; just the name listed in the project
        // differs. Its last part has to stay beside.mpg, as that is all the program can find on
        // this system.
        testing::D2vWriting windows;
        windows.listed_names = {"D:\\VIDEO_TS\\beside.mpg"};
        std::ofstream(dir + "/moved.d2v") << testing::index_as_d2v({dir + "/beside.mpg"}, windows);
    }

    // Standard input is /dev/null unless a test gives a file, so a job never waits on the terminal
    // the tests were started from.
    testing::ProgramResult vomex(const std::vector<std::string>& args,
                                 const std::string& stdin_path = "/dev/null") {
        return run_program(VOMEX_BINARY, args, dir, stdin_path);
    }

    // Absolute and without a closing slash, so every use adds "/" before the file name.
    std::string dir;
};

// Takes `args` by value: the caller's job is left as it was and can be joined again with the next
// written file.
std::vector<std::string> joined(std::vector<std::string> args,
                                const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// `how` just labels a failure; `name` goes to the program as it stands and is expected back
// unchanged in its message.
struct Spelling {
    const char* how;
    std::string name;
};

// The ways a user may name `file` of `dir`: as it is, with "./", by its
// absolute path, through a symbolic link and through a hard link.
std::vector<Spelling> spellings_of(const std::string& dir, const std::string& file) {
    // A relative link target is resolved from the link's own folder, so the bare name is enough
    // here, while the hard link needs full paths because the test itself doesn't run in `dir`.
    // Both calls throw if the link exists, so a file can be spelled out just once per test.
    fs::create_symlink(file, dir + "/sym-" + file);
    fs::create_hard_link(dir + "/" + file, dir + "/hard-" + file);
    return {{"plain", file},
            {"./", "./" + file},
            {"absolute", dir + "/" + file},
            {"symlink", "sym-" + file},
            {"hard link", "hard-" + file}};
}

// Six read files under five spellings against five written files make 150 runs, and standard input
// adds five. Each has to fail at setup, name both roles and leave the read file's bytes alone.
TEST_F(FileSafety, EveryFileTheJobReadsIsRefusedAsEveryFileItWrites) {
    write_projects();
    struct ReadFile {
        const char* file;
        std::vector<std::string> job;  // the job reading it, without its written files
        const char* role;              // how the refusal names it
    };
    // The two .mpg files never appear in their jobs' arguments: the program learns of them from
    // the project, so the refusal depends on the project having been parsed first.
    const ReadFile read_files[] = {
        {"in.y4m", {"-i", "in.y4m", "-ini", "cq.ini"}, "the input file"},
        {"title.d2v", {"-i", "title.d2v", "-ini", "cq.ini"}, "the input file"},
        {"title.mpg", {"-i", "title.d2v", "-ini", "cq.ini"}, "a video file of the project"},
        {"beside.mpg", {"-i", "moved.d2v", "-ini", "cq.ini"}, "a video file of the project"},
        {"cq.ini", {"-i", "in.y4m", "-ini", "cq.ini"}, "the ini file"},
        {"ch.txt", {"-i", "in.y4m", "-ini", "cq.ini", "-chapter", "ch.txt"}, "the chapter file"},
    };
    struct WrittenFile {
        const char* role;
        // A plain function pointer is enough because the lambdas below capture nothing.
        std::vector<std::string> (*args)(const std::string& name);
    };
    // All rows but the first also name a fresh out.m2v, so the output itself is acceptable there
    // and the refusal has to come from the other option.
    const WrittenFile written_files[] = {
        {"output",
         [](const std::string& name) {
             return std::vector<std::string>{"-o", name};
         }},
        {"log",
         [](const std::string& name) {
             return std::vector<std::string>{"-o", "out.m2v", "-log", name};
         }},
        {"preview",
         [](const std::string& name) {
             return std::vector<std::string>{"-o", "out.m2v", "-previewfile", name};
         }},
        {"progress",
         [](const std::string& name) {
             return std::vector<std::string>{"-o", "out.m2v", "-progress", name};
         }},
        {"stats",
         [](const std::string& name) {
             return std::vector<std::string>{"-o", "out.m2v", "-stats", name};
         }},
    };
    for (const ReadFile& read : read_files) {
        // Read once, before the links are made, and compared after every run. The links lead to
        // the same bytes, so something written through sym-in.y4m or hard-in.y4m shows up when
        // in.y4m is read.
        const std::vector<std::uint8_t> before = read_file_bytes(dir + "/" + read.file);
        // With an empty file the comparison after each run would prove little.
        ASSERT_FALSE(before.empty()) << read.file;
        for (const Spelling& spelling : spellings_of(dir, read.file)) {
            for (const WrittenFile& written : written_files) {
                SCOPED_TRACE(std::string(read.file) + " as the " + written.role + " file, " +
                             spelling.how);
                const auto run = vomex(joined(read.job, written.args(spelling.name)));
                EXPECT_EQ(run.exit_code, kSetupFailed) << run.err;
                // For in.y4m as the log through the symbolic link this gives "ERROR, can't use log
                // file: sym-in.y4m is the input file". The search accepts more text after it, so a
                // spelling added in brackets doesn't matter here.
                const std::string message = std::string("ERROR, can't use ") + written.role +
                                            " file: " + spelling.name + " is " + read.role;
                EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << run.err;
                EXPECT_EQ(read_file_bytes(dir + "/" + read.file), before);
                EXPECT_FALSE(fs::exists(dir + "/out.m2v"));
            }
        }
    }
    // A file redirected to standard input is the input all the same.
    const std::vector<std::uint8_t> before = read_file_bytes(dir + "/in.y4m");
    // Here the program gets no name for its input, just an open descriptor, so it has to recognise
    // the file by something other than the arguments.
    for (const WrittenFile& written : written_files) {
        SCOPED_TRACE(std::string("standard input as the ") + written.role + " file");
        const auto run =
            vomex(joined({"-i", "-", "-ini", "cq.ini"}, written.args("in.y4m")), dir + "/in.y4m");
        EXPECT_EQ(run.exit_code, kSetupFailed) << run.err;
        const std::string message = std::string("ERROR, can't use ") + written.role +
                                    " file: in.y4m is the input file (standard input)";
        EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << run.err;
        EXPECT_EQ(read_file_bytes(dir + "/in.y4m"), before);
    }
}

// Now both names are files the job writes. The later of output, log and preview is the one
// refused, and the message names the earlier one as the file already taken.
TEST_F(FileSafety, OutputLogAndPreviewAreThreeFiles) {
    const std::string old_stream = "an earlier stream";
    // old.m2v has to exist for the hard link to be made. out.m2v and run.log don't exist in any
    // case, so their spellings have to be matched without a file to look at.
    std::ofstream(dir + "/old.m2v") << old_stream;
    fs::create_symlink("old.m2v", dir + "/sym-old.m2v");
    fs::create_hard_link(dir + "/old.m2v", dir + "/hard-old.m2v");
    const std::vector<std::string> job = {"-i", "in.y4m", "-ini", "cq.ini"};
    struct Case {
        std::vector<std::string> written;
        std::string message;
    };
    // The brackets hold the other option's spelling where the two differ: "./out.m2v" against
    // "out.m2v" has them, "out.m2v" twice does not.
    const Case cases[] = {
        {{"-o", "out.m2v", "-log", "out.m2v"}, "can't use log file: out.m2v is the output file"},
        {{"-o", "out.m2v", "-log", "./out.m2v"},
         "can't use log file: ./out.m2v is the output file (out.m2v)"},
        {{"-o", "old.m2v", "-log", "sym-old.m2v"},
         "can't use log file: sym-old.m2v is the output file (old.m2v)"},
        {{"-o", "out.m2v", "-previewfile", "out.m2v"},
         "can't use preview file: out.m2v is the output file"},
        {{"-o", "old.m2v", "-previewfile", "hard-old.m2v"},
         "can't use preview file: hard-old.m2v is the output file (old.m2v)"},
        {{"-o", "out.m2v", "-log", "run.log", "-previewfile", dir + "/run.log"},
         "can't use preview file: " + dir + "/run.log is the log file (run.log)"},
        {{"-o", "out.m2v", "-log", "old.m2v", "-previewfile", "sym-old.m2v"},
         "can't use preview file: sym-old.m2v is the log file (old.m2v)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto run = vomex(joined(job, c.written));
        EXPECT_EQ(run.exit_code, kSetupFailed) << run.err;
        EXPECT_NE(run.err.find("ERROR, " + c.message), std::string::npos) << run.err;
        // Checked in every case, as old.m2v is the output in some and the log in another, and a
        // refusal may not empty it in either role.
        EXPECT_EQ(testing::read_text(dir + "/old.m2v"), old_stream);
        EXPECT_FALSE(fs::exists(dir + "/out.m2v"));
        EXPECT_FALSE(fs::exists(dir + "/run.log"));
    }
}

// A pipe the test fills and keeps open: what is still in it when the program
// has ended was never read.
class FilledPipe {
  public:
    // The pipe is made under `path`, which must not exist yet, and takes as much of `bytes` as
    // fits.
    FilledPipe(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        ::mkfifo(path.c_str(), 0600);
        // Read and write: the open does not wait for a reader, and the pipe
        // stays whole when the program closes its end.
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        ::fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
        // One write that doesn't block: it stores what there is room for and returns. The clip's
        // luma alone is 352 x 288 x 20 = 2,027,520 bytes, more than the 1 MiB asked for, so
        // written() is less than the size of the file.
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        // A failed write returns -1 and counts as 0, which the test's lower bound on written()
        // then catches.
        written_ = n > 0 ? static_cast<int>(n) : 0;
    }
    // Closes the descriptor but leaves the name in the folder. Copying is ruled out below because
    // two copies would close the same descriptor.
    ~FilledPipe() { ::close(fd_); }
    FilledPipe(const FilledPipe&) = delete;
    FilledPipe& operator=(const FilledPipe&) = delete;

    int written() const { return written_; }
    // Asks the kernel how many bytes are still unread, without taking them out. If the call fails
    // the result stays -1, which can't equal written().
    int left() const {
        int bytes = -1;
        ::ioctl(fd_, FIONREAD, &bytes);
        return bytes;
    }

  private:
    int fd_ = -1;
    int written_ = 0;
};

// Each case has a usable input and one bad place to write. The pipe stands in for the input
// because, unlike a file, it shows whether something was read from it.
TEST_F(FileSafety, WhereTheJobWritesIsCheckedBeforeTheInputIsRead) {
    clipgen::ClipRecipe clip;
    clip.width = 352;
    clip.height = 288;
    clip.frames = 20;
    ASSERT_TRUE(clipgen::write_y4m(dir + "/long.y4m", clip));
    testing::MediaRecipe media;
    media.frames = 20;
    ASSERT_TRUE(testing::write_media_fixture(dir + "/long.mkv", media));
    struct Case {
        const char* content;  // what the pipe is filled with
        // A pipe's name here must be "feed" plus the extension of `content`, as the loop builds
        // it: long.mkv is offered as feed.mkv.
        const char* input;    // the pipe's name, or "-" to read it as standard input
        std::vector<std::string> written;
        const char* message;
    };
    // The inputs alternate between y4m and Matroska, so the order of checks is tested for both
    // kinds. cq.ini/out.m2v uses an existing file as a folder, and "." is a folder given as a
    // file.
    const Case cases[] = {
        {"long.y4m",
         "-",
         {"-o", "no/such/out.m2v"},
         "can't open m2v file: no/such/out.m2v: the folder no/such does not exist"},
        {"long.mkv",
         "feed.mkv",
         {"-o", "no/out.m2v"},
         "can't open m2v file: no/out.m2v: the folder no does not exist"},
        {"long.y4m",
         "feed.y4m",
         {"-o", "cq.ini/out.m2v"},
         "can't open m2v file: cq.ini/out.m2v: cq.ini is not a folder"},
        {"long.mkv",
         "feed.mkv",
         {"-o", "out.m2v", "-log", "logs/run.log"},
         "can't open log file: logs/run.log: the folder logs does not exist"},
        {"long.y4m",
         "feed.y4m",
         {"-o", "out.m2v", "-log", "."},
         "can't open log file: . is a folder"},
        {"long.mkv",
         "feed.mkv",
         {"-o", "out.m2v", "-previewfile", "shots/p.bmp"},
         "can't use preview file: shots/p.bmp: the folder shots does not exist"},
        {"long.y4m",
         "feed.y4m",
         {"-o", "out.m2v", "-progress", "runs/p.txt"},
         "can't use progress file: runs/p.txt: the folder runs does not exist"},
        {"long.mkv",
         "feed.mkv",
         {"-o", "out.m2v", "-stats", "csv/s.csv"},
         "can't use stats file: csv/s.csv: the folder csv does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string pipe = dir + "/feed" + fs::path(c.content).extension().string();
        // Several cases share a pipe name, and mkfifo fails on one that exists.
        fs::remove(pipe);
        FilledPipe feed(pipe, read_file_bytes(dir + "/" + c.content));
        // Makes the last comparison mean something: with an empty pipe, left() and written() would
        // agree whatever the program did.
        ASSERT_GT(feed.written(), 4096);
        // A program that reads the pipe waits for more once it has emptied
        // it: it is stopped after a generous while, and the pipe tells.
        testing::RunningProgram program(VOMEX_BINARY,
                                        joined({"-i", c.input, "-ini", "cq.ini"}, c.written), dir,
                                        std::string(c.input) == "-" ? pipe : "/dev/null");
        // The condition never holds, so no text on standard error ends the wait early; 20 seconds
        // is its limit.
        program.wait_for_error([](const std::string&) { return false; }, std::chrono::seconds(20));
        if (program.running()) program.signal(SIGKILL);
        // A program that had to be killed doesn't end with status 1, so the next check fails for
        // it even if the pipe was left full.
        const auto run = program.finish();
        EXPECT_EQ(run.exit_code, kSetupFailed) << run.err;
        EXPECT_NE(run.err.find(std::string("ERROR, ") + c.message), std::string::npos) << run.err;
        // The test's own descriptor keeps the pipe and its contents alive after the program ends,
        // so a single byte taken out makes the numbers differ.
        EXPECT_EQ(feed.left(), feed.written()) << "the input was read";
        EXPECT_FALSE(fs::exists(dir + "/out.m2v"));
    }
}

TEST_F(FileSafety, AReplacedOutputKeepsItsPermissionsAndANewOneFollowsTheUmask) {
    struct Case {
        int old_mode;  // -1: no file there
        mode_t umask;
        int expected_mode;
    };
    // The old modes are chosen to differ from what the umask would give a new file. With umask 022
    // that is 0666 & ~022 = 0644, so 0600 and 0640 must come from the old file; with 077 it is
    // 0600, so the read bit for others in 0604 must too.
    const Case cases[] = {
        {0600, 022, 0600}, {0640, 022, 0640}, {0604, 077, 0604}, {-1, 022, 0644}, {-1, 077, 0600},
    };
    // Only a privileged process may give a file to another user.
    const bool may_give_away = ::geteuid() == 0;
    // These ids just have to differ from the test's own, so that a kept owner can be told from a
    // new one.
    constexpr uid_t kOtherUser = 65534;
    constexpr gid_t kOtherGroup = 65534;
    for (const Case& c : cases) {
        // The trace prints decimal numbers: mode 0600 appears as 384 and umask 022 as 18.
        SCOPED_TRACE("old mode " + std::to_string(c.old_mode) + ", umask " +
                     std::to_string(c.umask));
        const std::string out = dir + "/out.m2v";
        // The last round's output would otherwise still be there, and the cases with -1 would test
        // a replacement.
        fs::remove(out);
        if (c.old_mode >= 0) {
            std::ofstream(out) << "an earlier stream";
            // chmod sets the mode exactly, whereas the mode the file was created with depends on
            // the umask the tests were started under.
            ASSERT_EQ(::chmod(out.c_str(), static_cast<mode_t>(c.old_mode)), 0);
            if (may_give_away) {
                ASSERT_EQ(::chown(out.c_str(), kOtherUser, kOtherGroup), 0);
            }
        }
        // The umask belongs to the whole process and is inherited by the program. It is put back
        // before the first assertion, which could leave the test early.
        const mode_t saved = ::umask(c.umask);
        const auto run = vomex({"-i", "in.y4m", "-ini", "cq.ini", "-o", "out.m2v"});
        ::umask(saved);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        // The mask drops the file type bits, which st_mode holds as well.
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.expected_mode));
        // When no file was given away, the output belongs to the user and group running the test,
        // whether it is new or replaced.
        const bool given_away = c.old_mode >= 0 && may_give_away;
        EXPECT_EQ(st.st_uid, given_away ? kOtherUser : ::geteuid());
        EXPECT_EQ(st.st_gid, given_away ? kOtherGroup : ::getegid());
        // Correct permissions on the old text wouldn't be enough: the file must now hold a stream
        // that two decoders both read as the clip's 5 pictures.
        const auto stream = read_file_bytes(out);
        const auto av = testing::decode_with_libavcodec(stream);
        const auto m2 = testing::decode_with_libmpeg2(stream);
        EXPECT_TRUE(av.ok) << av.error;
        EXPECT_TRUE(m2.ok) << m2.error;
        EXPECT_EQ(av.pictures.size(), 5u);
        EXPECT_EQ(m2.pictures.size(), 5u);
    }
}

}  // namespace
}  // namespace vomex
