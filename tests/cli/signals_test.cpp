// Every termination signal is heard at every stage: while the input's open
// blocks (a FIFO without a writer), while a pipe stalls (in the setup and in a
// pass), during the open-time scan of a long file; SIGHUP and a closed
// standard error end the job like a quit. Each ends promptly with the quit
// status and message and leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "clip_generator.h"
#include "run_program.h"
#include "support/media_fixtures.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;
using testing::RunningProgram;

constexpr int kExitQuit = 3;
// Far above the half second a quit may take, so a loaded machine never fails
// the test, and far below the waits the faults used to cause (a FIFO open
// blocked for ever, a stalled pipe heard only when it ended).
constexpr double kPromptSeconds = 5.0;

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr std::size_t kFrameBytes = kWidth * kHeight * 3 / 2;
const std::string kY4mHeader = "YUV4MPEG2 W352 H288 F25:1 Ip A1:1 C420jpeg\n";

struct Quit {
    testing::ProgramResult result;
    double seconds = 0.0;  // from the signal to the end of the program
};

// A program that has not ended well after the bound is killed, so that a
// signal it does not hear fails the test instead of hanging it.
Quit signal_and_finish(RunningProgram& job, int signal_number) {
    const auto sent = std::chrono::steady_clock::now();
    job.signal(signal_number);
    while (job.running() && std::chrono::steady_clock::now() - sent < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (job.running()) job.signal(SIGKILL);
    Quit quit;
    quit.result = job.finish();
    quit.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    return quit;
}

std::string signal_label(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "SIGHUP";
    }
}

class SignalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_signals_XXXXXX";
        dir = ::mkdtemp(name);
        std::ofstream(dir + "/cq.ini") << "*CQ 4\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            // The program's own standard output and error, kept by the test.
            if (name != ".stdout" && name != ".stderr") names.insert(name);
        }
        return names;
    }

    // The quit status and message within the bound, and nothing in the
    // folder but what the test put there.
    void expect_quit(const Quit& quit, int signal_number, const std::set<std::string>& before) {
        EXPECT_EQ(quit.result.exit_code, kExitQuit) << quit.result.err;
        EXPECT_NE(
            quit.result.err.find("quit (" + signal_label(signal_number) + "): the encode stopped"),
            std::string::npos)
            << quit.result.err;
        EXPECT_LT(quit.seconds, kPromptSeconds);
        EXPECT_EQ(entries(), before);
    }

    // A FIFO at dir/name held open for writing by the test (without blocking:
    // O_RDWR), so that the program's reads wait for data that never comes.
    int stalled_fifo(const std::string& name, std::string_view data) {
        const std::string path = dir + "/" + name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        // Room for all of it before anyone reads.
        EXPECT_GE(::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(data.size()) + 4096),
                  static_cast<int>(data.size()));
        EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        return fd;
    }

    std::string dir;
};

// Gives the program time to reach the wait the test means, once its signal
// thread takes the signals. A signal that comes earlier must be heard too, so
// the length of the pause only decides which stage is tried.
void pause_for_the_wait(RunningProgram& job) {
    ASSERT_TRUE(job.wait_until_signals_are_taken());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST_F(SignalTest, AFifoWithoutWriterIsLeftAtOnce) {
    ASSERT_EQ(::mkfifo((dir + "/in.y4m").c_str(), 0600), 0);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_label(signal_number));
        const std::set<std::string> before = entries();
        RunningProgram job(VOMEX_BINARY, {"-i", "in.y4m", "-o", "out.m2v", "-ini", "cq.ini"}, dir);
        pause_for_the_wait(job);
        expect_quit(signal_and_finish(job, signal_number), signal_number, {before});
    }
}

// `sleep 12 | vomex -i - ...`: the header, then nothing.
TEST_F(SignalTest, AStalledPipeIsLeftAtOnceInTheSetup) {
    const int writer = stalled_fifo("pipe", kY4mHeader.substr(0, 20));
    const std::set<std::string> before = entries();
    RunningProgram job(VOMEX_BINARY, {"-i", "-", "-o", "out.m2v", "-ini", "cq.ini"}, dir,
                       dir + "/pipe");
    pause_for_the_wait(job);
    expect_quit(signal_and_finish(job, SIGINT), SIGINT, before);
    ::close(writer);
}

// Two frames arrive, then the pipe stalls: pass 1 waits for the third. The
// quit message is also the log's last line (a hang-up leaves nobody to read
// standard error).
TEST_F(SignalTest, AStalledPipeIsLeftAtOnceInAPassAndTheLogSaysWhy) {
    std::string data = kY4mHeader;
    for (int frame = 0; frame < 2; ++frame) data += "FRAME\n" + std::string(kFrameBytes, '\x50');
    const int writer = stalled_fifo("pipe", data);
    std::ofstream(dir + "/job.log") << "an earlier job\n";
    const std::set<std::string> before = entries();
    RunningProgram job(VOMEX_BINARY,
                       {"-i", "-", "-o", "out.m2v", "-ini", "cq.ini", "-log", "job.log"}, dir,
                       dir + "/pipe");
    ASSERT_TRUE(job.wait_for_error_text("CQ, one pass"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expect_quit(signal_and_finish(job, SIGHUP), SIGHUP, before);
    const std::string log = testing::read_text(dir + "/job.log");
    EXPECT_TRUE(log.starts_with("an earlier job\n")) << log;
    EXPECT_TRUE(log.ends_with("quit (SIGHUP): the encode stopped, no stream was written\n")) << log;
    ::close(writer);
}

// A two-pass job reads its input twice: a FIFO is refused before it is opened
// (so a FIFO without a writer cannot hold the refusal up), as standard input
// is. A video file is read at open and again by the passes, so no pipe or
// device is taken for one in any mode.
TEST_F(SignalTest, PipesAndDevicesAreRefusedWhereTheInputIsReadTwice) {
    ASSERT_EQ(::mkfifo((dir + "/in.y4m").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir + "/in.mkv").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"-i", "in.y4m", "-o", "out.m2v", "-b", "4000", "-maxbitrate", "8000"},
         " ERROR, two-pass encoding can't read a pipe or device twice, use a file: in.y4m"},
        {{"-i", "/dev/zero", "-o", "out.m2v", "-b", "4000", "-maxbitrate", "8000"},
         " ERROR, two-pass encoding can't read a pipe or device twice, use a file: /dev/zero"},
        {{"-i", "in.mkv", "-o", "out.m2v", "-ini", "cq.ini"},
         " ERROR, can't open input file: in.mkv: not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        RunningProgram job(VOMEX_BINARY, c.args, dir);
        ASSERT_TRUE(job.wait_for_error_text(c.message, 1, std::chrono::seconds(20)));
        const auto result = job.finish();
        EXPECT_EQ(result.exit_code, 1) << result.err;
        EXPECT_FALSE(fs::exists(dir + "/out.m2v"));
    }
}

// `vomex ... 2>&1 | head -1`: the first line is read, then the pipe closes.
// The job ends as a quit, which only the log can still tell.
TEST_F(SignalTest, AClosedStandardErrorEndsTheJobLikeAQuit) {
    clipgen::ClipRecipe clip;
    clip.frames = 300;
    ASSERT_TRUE(clipgen::write_y4m(dir + "/in.y4m", clip));
    const std::string script =
        "\"$0\" -i in.y4m -o out.m2v -b 4000 -maxbitrate 8000 -log job.log 2>&1 | head -1; "
        "exit ${PIPESTATUS[0]}";
    RunningProgram job("/bin/bash", {"-c", script, VOMEX_BINARY}, dir);
    const auto result = job.finish();
    EXPECT_EQ(result.exit_code, kExitQuit) << result.out;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    const std::string log = testing::read_text(dir + "/job.log");
    EXPECT_TRUE(log.ends_with("quit (stderr closed): the encode stopped, no stream was written\n"))
        << log.substr(log.size() > 300 ? log.size() - 300 : 0);
    EXPECT_FALSE(fs::exists(dir + "/out.m2v"));
}

// A long MPEG-2 file, made cheaply: one encoded closed group repeated.
class LongFileTest : public SignalTest {
  protected:
    static constexpr int kGroupFrames = 12;

    testing::MediaRecipe recipe;

    void write_long_file(int groups) {
        recipe.codec = "mpeg2video";
        recipe.container = "mpeg2video";
        recipe.frames = kGroupFrames;
        recipe.gop = kGroupFrames;
        recipe.b_frames = 0;
        recipe.pattern = clipgen::Pattern::flat;
        ASSERT_TRUE(testing::write_media_fixture(dir + "/group.m2v", recipe));
        std::vector<std::uint8_t> group = testing::read_file_bytes(dir + "/group.m2v");
        fs::remove(dir + "/group.m2v");
        const std::uint8_t end_code[] = {0, 0, 1, 0xB7};
        if (group.size() >= 4 && std::equal(end_code, end_code + 4, group.end() - 4)) {
            group.resize(group.size() - 4);
        }
        std::ofstream out(dir + "/long.m2v", std::ios::binary);
        for (int g = 0; g < groups; ++g) {
            out.write(reinterpret_cast<const char*>(group.data()),
                      static_cast<std::streamsize>(group.size()));
        }
        ASSERT_TRUE(out.good());
    }
};

// The scan shows how far it has read, and a signal ends it at once.
TEST_F(LongFileTest, TheOpenTimeScanShowsItsProgressAndHearsASignal) {
    write_long_file(6000);
    const std::set<std::string> before = entries();
    RunningProgram job(VOMEX_BINARY, {"-i", "long.m2v", "-o", "out.m2v", "-ini", "cq.ini"}, dir);
    ASSERT_TRUE(job.wait_for_error_text(" reading the input: "));
    expect_quit(signal_and_finish(job, SIGTERM), SIGTERM, before);
}

// -frames 0 10 reads the file only as far as frame 10 needs: the source count
// the log gives is what the scan read, a lower bound. The stream holds the 11
// frames, as both decoders see.
TEST_F(LongFileTest, AFrameRangeScansOnlyWhatItNeeds) {
    write_long_file(6000);
    const auto run = testing::run_program(VOMEX_BINARY,
                                          {"-i", "long.m2v", "-o", "out.m2v", "-ini", "cq.ini",
                                           "-frames", "0", "10", "-log", "job.log"},
                                          dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string log = testing::read_text(dir + "/job.log");
    EXPECT_NE(log.find("nr. of frames in source:              12 or more\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("nr. of frames to encode:              11\n"), std::string::npos);
    const auto stream = testing::read_file_bytes(dir + "/out.m2v");
    const auto av = testing::decode_with_libavcodec(stream);
    const auto m2 = testing::decode_with_libmpeg2(stream);
    ASSERT_TRUE(av.ok) << av.error;
    ASSERT_TRUE(m2.ok) << m2.error;
    ASSERT_EQ(av.pictures.size(), 11u);
    ASSERT_EQ(m2.pictures.size(), 11u);
    for (std::size_t i = 0; i < av.pictures.size(); ++i) {
        const clipgen::Frame source = testing::fixture_frame(recipe, static_cast<int>(i));
        EXPECT_GE(testing::plane_psnr(av.pictures[i].y, source.y), 30.0) << i;
        EXPECT_GE(testing::plane_psnr(av.pictures[i].y, m2.pictures[i].y), 48.0) << i;
    }
}

}  // namespace
}  // namespace vomex
