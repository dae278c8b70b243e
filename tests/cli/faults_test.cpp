// Nothing is lost on failure: whatever stops a job (a write error, a file it
// cannot create, a quit, a kill), the file already under the output name keeps
// every byte and nothing else is left in the folder; a finished job's stream
// appears only at its end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "clip_generator.h"
#include "run_program.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;
using testing::run_program;
using testing::RunningProgram;

const std::string kOldStream = "an earlier stream that must survive";

// Long enough that a pass outlasts the way from a progress line to the signal;
// the sanitizers slow the job down enough at a third of it.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kClipFrames = 120;
#else
constexpr int kClipFrames = 360;
#endif

class FaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_faults_XXXXXX";
        dir = mkdtemp(name);
        // Hard to code, so that each pass lasts long enough to be interrupted.
        clipgen::ClipRecipe clip;
        clip.width = 352;
        clip.height = 288;
        clip.frames = kClipFrames;
        clip.pattern = clipgen::Pattern::noise;
        ASSERT_TRUE(clipgen::write_y4m(dir + "/in.y4m", clip));
        std::ofstream(dir + "/out.m2v") << kOldStream;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::string> two_pass(std::vector<std::string> extra = {}) const {
        // Groups of 12 and one thread, so that a pass lasts long enough for a
        // signal sent a tenth of a second after its start to find it running.
        std::vector<std::string> args = {"-i",   "in.y4m",      "-o",   "out.m2v", "-b",
                                         "3000", "-maxbitrate", "6000", "-gop",    "12",
                                         "2",    "-threads",    "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // The old stream is intact and nothing but the input and the output (and
    // the captured standard output and error) is in the folder.
    void expect_untouched() const {
        EXPECT_EQ(testing::read_text(dir + "/out.m2v"), kOldStream);
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, (std::set<std::string>{".stderr", ".stdout", "in.y4m", "out.m2v"}));
    }

    std::string dir;
};

TEST_F(FaultTest, ALogOnAFullDeviceLeavesTheOldStream) {
    const auto full_log = run_program(VOMEX_BINARY, two_pass({"-log", "/dev/full"}), dir);
    EXPECT_NE(full_log.exit_code, 0);
    EXPECT_NE(full_log.err.find("ERROR, can't open log file: /dev/full"), std::string::npos)
        << full_log.err;
    expect_untouched();
}

// The process runs out of file descriptors when it creates the statistics
// file for one limit, and a few more descriptors let the job run.
TEST_F(FaultTest, AStatisticsFileThatCannotBeCreatedLeavesTheOldStream) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtimes need descriptors of their own and fail first";
#endif
    bool refused = false;
    for (int limit = 3; limit < 32 && !refused; ++limit) {
        std::vector<std::string> args = {"--nofile=" + std::to_string(limit), "--", VOMEX_BINARY};
        const auto job = two_pass({"-frames", "0", "9"});
        args.insert(args.end(), job.begin(), job.end());
        const auto run = run_program("/usr/bin/prlimit", args, dir);
        ASSERT_NE(run.exit_code, 0) << "the job ran before its statistics file failed";
        refused = run.err.find("ERROR, can't create statistics file") != std::string::npos;
        expect_untouched();
    }
    EXPECT_TRUE(refused);
}

struct Interruption {
    int signal_number;
    int pass;      // the signal is sent in this pass (1 or 2) ...
    int after_ms;  // ... this long after the pass has started
};

// Whether standard error shows that pass `pass` has started. Progress lines
// come about once a second, which a short pass may not last: the signals
// inside a pass are timed from its start instead.
bool reached(const std::string& err, int pass) {
    return err.find("pass " + std::to_string(pass) + "\n") != std::string::npos;
}

// A quit or a kill at any point of a two-pass job leaves the old stream and
// no statistics file; a quit says why and that no stream was written. A fast
// machine may finish the job between the text and the signal: then the whole
// stream is in place (and decodes whole), and the case is tried again.
TEST_F(FaultTest, SignalsAtSeveralPointsOfATwoPassJob) {
    const Interruption cases[] = {
        {SIGINT, 1, 0}, {SIGTERM, 1, 100}, {SIGKILL, 1, 100},
        {SIGINT, 2, 0}, {SIGKILL, 2, 0},   {SIGTERM, 2, 50},
    };
    for (const Interruption& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal_number)) + " in pass " +
                     std::to_string(c.pass) + " after " + std::to_string(c.after_ms) + " ms");
        bool interrupted = false;
        for (int attempt = 0; attempt < 3 && !interrupted; ++attempt) {
            std::ofstream(dir + "/out.m2v") << kOldStream;
            RunningProgram job(VOMEX_BINARY, two_pass(), dir);
            ASSERT_TRUE(
                job.wait_for_error([&](const std::string& err) { return reached(err, c.pass); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(c.after_ms));
            job.signal(c.signal_number);
            const auto result = job.finish();
            if (testing::read_text(dir + "/out.m2v") != kOldStream) {
                // Too late: the job had put its whole stream in place.
                const auto stream = testing::read_file_bytes(dir + "/out.m2v");
                EXPECT_EQ(testing::decode_with_libavcodec(stream).pictures.size(),
                          std::size_t{kClipFrames});
                EXPECT_NE(result.exit_code, 3) << result.err;
                continue;
            }
            interrupted = true;
            if (c.signal_number == SIGKILL) {
                EXPECT_EQ(result.exit_code, -1);
            } else {
                EXPECT_EQ(result.exit_code, 3) << result.err;
                const std::string name = c.signal_number == SIGINT ? "SIGINT" : "SIGTERM";
                EXPECT_NE(result.err.find("quit (" + name +
                                          "): the encode stopped, no stream was written, out.m2v "
                                          "is as it was"),
                          std::string::npos)
                    << result.err;
            }
            expect_untouched();
        }
        EXPECT_TRUE(interrupted) << "the job finished before the signal every time";
    }
}

TEST_F(FaultTest, AFinishedStreamAppearsOnlyAtTheEnd) {
    RunningProgram job(VOMEX_BINARY, two_pass(), dir);
    ASSERT_TRUE(job.wait_for_error_text("pass 2\n"));
    EXPECT_EQ(testing::read_text(dir + "/out.m2v"), kOldStream);
    const auto result = job.finish();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto stream = testing::read_file_bytes(dir + "/out.m2v");
    const auto av = testing::decode_with_libavcodec(stream);
    const auto m2 = testing::decode_with_libmpeg2(stream);
    EXPECT_TRUE(av.ok) << av.error;
    EXPECT_TRUE(m2.ok) << m2.error;
    EXPECT_EQ(av.pictures.size(), std::size_t{kClipFrames});
    EXPECT_EQ(m2.pictures.size(), std::size_t{kClipFrames});
}

}  // namespace
}  // namespace vomex
