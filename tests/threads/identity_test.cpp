// The same job at -threads 1, 2, 3, 4 and 8 gives the same bytes: the stream,
// the first-pass statistics file and the log (apart from its times and
// speeds), and the same reconstructed pictures. The jobs cover each
// rate-control mode, the fast, normal and best profiles, progressive and
// interlaced coding, film with pulldown, the quality tools, fixed and
// automatic groups, a cut and re-coded groups, on generated clips and on a
// real 720x576 clip when the shared media folder is there. Every stream
// decodes with both reference decoders to the encoder's reconstruction.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "clip_generator.h"
#include "support/affinity_limit.h"
#include "support/in_process_job.h"
#include "support/reference_decoders.h"

extern char** environ;

namespace vomex {
namespace {

// The thread counts held against one thread. Under ThreadSanitizer, which runs
// some ten times slower, only the count that interleaves most on two cores.
#if defined(__SANITIZE_THREAD__)
constexpr int kThreadCounts[] = {1, 4};
#else
constexpr int kThreadCounts[] = {1, 2, 3, 4, 8};
#endif

// Where two byte sequences first differ, for the failure message.
std::string first_difference(const std::vector<std::uint8_t>& a,
                             const std::vector<std::uint8_t>& b) {
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    std::ostringstream text;
    text << "sizes " << a.size() << " and " << b.size() << ", first difference at byte "
         << (at.first - a.begin());
    return text.str();
}

// The log without the times and speeds.
std::string log_without_times(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::string kept;
    while (std::getline(in, line)) {
        if (line.find("encoding time:") != std::string::npos) continue;
        if (line.find("average fps:") != std::string::npos) continue;
        // The summary line ends with the wall time and the speed.
        const std::size_t wall = line.find(", wall time");
        if (line.starts_with("summary:") && wall != std::string::npos) line.resize(wall);
        kept += line;
        kept += '\n';
    }
    return kept;
}

// What one run leaves that must not depend on the thread count.
struct RunResult {
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> statistics;
    std::string log;
    std::map<int, testing::CapturedPicture> pictures;
    int recodings = 0;
};

struct IdentityCase {
    const char* what;
    clipgen::ClipRecipe clip;
    std::vector<std::string> options;
    std::string ini{};       // VX.ini beside the program; empty: none
    bool recodes = false;    // some group is coded again
    std::string chapters{};  // a chapter file given with -chapter; empty: none
};

void PrintTo(const IdentityCase& c, std::ostream* os) {
    *os << c.what;
}

class ThreadIdentity : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_identity_XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Every run writes the same files, so that the log names the same output.
    RunResult run(const std::string& input, const std::vector<std::string>& options, int threads) {
        const std::string output = dir + "/out.m2v";
        const std::string log = dir + "/log.txt";
        std::filesystem::remove(log);  // a log is appended to
        std::vector<std::string> arguments = {"-i",   input, "-o",       output,
                                              "-log", log,   "-threads", std::to_string(threads)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const auto job = testing::run_in_process(arguments, dir);
        EXPECT_EQ(job->setup_status, 0) << job->setup_message;
        EXPECT_EQ(job->setup.settings.threads, threads);
        EXPECT_EQ(job->state.exit_status.load(), kExitStatusFinished)
            << ::testing::PrintToString(job->sink.errors);
        return {testing::read_file_bytes(output), job->statistics, log_without_times(log),
                job->pictures, job->recodings};
    }

    // Runs the job at every thread count and holds each result against the
    // single-threaded one, whose stream must decode to its reconstruction.
    // Returns the single-threaded run.
    RunResult expect_identical_for_every_thread_count(const std::string& input,
                                                      const std::vector<std::string>& options,
                                                      int frames) {
        RunResult single = run(input, options, 1);
        EXPECT_FALSE(single.stream.empty());
        expect_decodes_to_reconstruction(single, frames);
        for (const int threads : kThreadCounts) {
            if (threads == 1) continue;
            SCOPED_TRACE("threads " + std::to_string(threads));
            const RunResult other = run(input, options, threads);
            EXPECT_TRUE(other.stream == single.stream)
                << "stream: " << first_difference(other.stream, single.stream);
            EXPECT_TRUE(other.statistics == single.statistics)
                << "statistics file: " << first_difference(other.statistics, single.statistics);
            EXPECT_EQ(other.log, single.log);
            EXPECT_EQ(other.recodings, single.recodings);
            EXPECT_EQ(other.pictures.size(), single.pictures.size());
            for (const auto& [frame, picture] : single.pictures) {
                if (!other.pictures.contains(frame)) continue;
                for (int c = 0; c < 3; ++c) {
                    EXPECT_TRUE(other.pictures.at(frame).planes[c] == picture.planes[c])
                        << "reconstruction of frame " << frame << " component " << c;
                }
            }
        }
        return single;
    }

    static void expect_decodes_to_reconstruction(const RunResult& result, int frames) {
        using testing::DecodedPicture;
        constexpr std::vector<std::uint8_t> DecodedPicture::*kPlanes[] = {
            &DecodedPicture::y, &DecodedPicture::u, &DecodedPicture::v};
        ASSERT_EQ(result.pictures.size(), static_cast<std::size_t>(frames));
        for (const auto& decoded : {testing::decode_with_libavcodec(result.stream),
                                    testing::decode_with_libmpeg2(result.stream)}) {
            ASSERT_TRUE(decoded.ok) << decoded.error;
            ASSERT_EQ(decoded.pictures.size(), static_cast<std::size_t>(frames));
            for (const auto& [frame, kept] : result.pictures) {
                if (kept.type == PictureType::B) continue;  // never reconstructed
                for (int c = 0; c < 3; ++c) {
                    // The decoders' inverse DCTs differ from ours in rounding only.
                    EXPECT_GE(
                        testing::plane_psnr(decoded.pictures[frame].*kPlanes[c], kept.planes[c]),
                        48.0)
                        << "frame " << frame << " component " << c;
                }
            }
        }
    }

    std::string dir;
};

class GeneratedClipIdentity : public ThreadIdentity,
                              public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(GeneratedClipIdentity, SameBytesForEveryThreadCount) {
    const IdentityCase& c = GetParam();
    const std::string input = dir + "/in.y4m";
    ASSERT_TRUE(clipgen::write_y4m(input, c.clip));
    if (!c.ini.empty()) std::ofstream(dir + "/VX.ini") << c.ini;
    std::vector<std::string> options = c.options;
    if (!c.chapters.empty()) {
        std::ofstream(dir + "/chapters.txt") << c.chapters;
        options.insert(options.end(), {"-chapter", dir + "/chapters.txt"});
    }
    const RunResult single = expect_identical_for_every_thread_count(input, options, c.clip.frames);
    if (c.recodes) {
        EXPECT_GT(single.recodings, 0) << "no group was coded again";
    }
}

clipgen::ClipRecipe clip(int frames, clipgen::Pattern pattern, std::vector<int> cuts = {},
                         char interlace = 'p', int rate_num = 25, int rate_den = 1) {
    clipgen::ClipRecipe recipe;
    recipe.rate_num = rate_num;
    recipe.rate_den = rate_den;
    recipe.width = 352;
    recipe.height = 288;
    recipe.frames = frames;
    recipe.pattern = pattern;
    recipe.pan_x_half = 5;
    recipe.pan_y_half = 2;
    recipe.cuts = std::move(cuts);
    recipe.interlace = interlace;
    return recipe;
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, GeneratedClipIdentity,
    ::testing::Values(IdentityCase{"two-pass normal, automatic groups, a cut",
                                   clip(30, clipgen::Pattern::moving, {14}),
                                   {"-b", "2500", "-maxbitrate", "6000"}},
                      IdentityCase{"two-pass best, interlaced, fixed groups",
                                   clip(26, clipgen::Pattern::moving, {}, 't'),
                                   {"-b", "3000", "-maxbitrate", "8000", "-profile", "best",
                                    "-interlaced", "-gop", "12", "2"}},
                      IdentityCase{"two-pass fast, no B-pictures, groups coded again",
                                   clip(24, clipgen::Pattern::noise),
                                   {"-b", "2500", "-maxbitrate", "2500", "-profile", "fast", "-gop",
                                    "8", "0"}},
                      IdentityCase{"constant quantizer, interlaced",
                                   clip(20, clipgen::Pattern::moving, {9}, 'b'),
                                   {"-interlaced", "-bff"},
                                   "*CQ 5\n"},
                      IdentityCase{"constant quantizer with maximum bitrate, groups coded again",
                                   clip(24, clipgen::Pattern::noise),
                                   {"-profile", "fast"},
                                   "*CQ_MAXBITRATE 2\n*MAXBITRATE 1500\n",
                                   true},
                      IdentityCase{"two-pass with the quality tools, a cut",
                                   clip(30, clipgen::Pattern::moving, {14}),
                                   {"-b", "1500", "-maxbitrate", "6000", "-hq"}},
                      IdentityCase{"constant quantizer with maximum bitrate and the quality tools",
                                   clip(24, clipgen::Pattern::noise),
                                   {"-hq"},
                                   "*CQ_MAXBITRATE 2\n*MAXBITRATE 1500\n",
                                   true},
                      IdentityCase{"two-pass film with pulldown, a cut",
                                   clip(30, clipgen::Pattern::moving, {17}, 'p', 24000, 1001),
                                   {"-b", "2500", "-maxbitrate", "6000", "-pulldown"}},
                      IdentityCase{"two-pass film with pulldown, chapters and the quality tools",
                                   clip(30, clipgen::Pattern::moving, {}, 'p', 24000, 1001),
                                   {"-b", "2500", "-maxbitrate", "6000", "-pulldown", "-hq"},
                                   "",
                                   false,
                                   "0\n11\n22\n"},
                      IdentityCase{"constant quantizer, interlaced, chapters",
                                   clip(24, clipgen::Pattern::moving, {}, 't'),
                                   {"-interlaced"},
                                   "*CQ 4\n",
                                   false,
                                   "0\n7\n"}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// Converts the first frames of a clip of the shared media folder to a
// 720x576 25 fps YUV4MPEG2 file with ffmpeg; false when that cannot be done.
bool convert_media_clip(const std::string& source, const std::string& output, int frames) {
    const std::vector<std::string> args = {
        "ffmpeg",   "-v",      "error",     "-nostdin",
        "-i",       source,    "-vf",       "scale=720:576:flags=lanczos",
        "-r",       "25",      "-frames:v", std::to_string(frames),
        "-pix_fmt", "yuv420p", "-y",        output};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(output);
}

TEST_F(ThreadIdentity, RealClipFromTheSharedMediaFolder) {
    const std::string source = std::string(VOMEX_MEDIA_DIR) + "/bottle.mp4";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no shared media folder: " << source;
    constexpr int kFrames = 16;
    const std::string input = dir + "/bottle.y4m";
    if (!convert_media_clip(source, input, kFrames)) GTEST_SKIP() << "ffmpeg cannot convert it";
    expect_identical_for_every_thread_count(input, {"-b", "6000", "-maxbitrate", "9000"}, kFrames);
}

// Runs the program with `arguments`, its affinity limited to the first
// `processors` processors of this thread's mask (set in the child before it
// starts the program), its console output in the file `console`; returns its
// exit status, -1 when it could not be run.
int run_program_on_processors(const std::vector<std::string>& arguments, int processors,
                              const std::string& console) {
    cpu_set_t limited;
    if (!testing::first_usable_processors(processors, limited)) return -1;
    std::vector<char*> argv = {const_cast<char*>(VOMEX_BINARY)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Only system calls between fork and exec.
        if (sched_setaffinity(0, sizeof limited, &limited) != 0) _exit(126);
        const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// -threads far above the processors the process may run on codes with no
// more lanes than those and finishes with the same bytes as one thread: the
// program itself, started limited to 2 processors.
TEST_F(ThreadIdentity, MoreThreadsThanProcessorsGiveTheSameBytes) {
    cpu_set_t two;
    if (!testing::first_usable_processors(2, two)) GTEST_SKIP() << "fewer than 2 processors";
    constexpr int kFrames = 30;
    const std::string input = dir + "/in.y4m";
    ASSERT_TRUE(clipgen::write_y4m(input, clip(kFrames, clipgen::Pattern::moving, {14})));
    const std::vector<std::string> options = {"-b", "2500", "-maxbitrate", "6000", "-hq"};
    const RunResult single = run(input, options, 1);
    expect_decodes_to_reconstruction(single, kFrames);

    const std::string output = dir + "/out.m2v";
    const std::string log = dir + "/log.txt";
    std::filesystem::remove(output);
    std::filesystem::remove(log);
    std::vector<std::string> arguments = {"-i", input, "-o", output, "-log", log, "-threads", "16"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const std::string console = dir + "/console.txt";
    ASSERT_EQ(run_program_on_processors(arguments, 2, console), 0)
        << std::ifstream(console).rdbuf();
    const std::vector<std::uint8_t> stream = testing::read_file_bytes(output);
    EXPECT_TRUE(stream == single.stream) << "stream: " << first_difference(stream, single.stream);
    EXPECT_EQ(log_without_times(log), single.log);
}

}  // namespace
}  // namespace vomex
