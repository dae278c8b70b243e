// -fit SIZE: the finished stream, packed by mplex into a DVD program stream,
// with the audio the user names, fits the size and nearly fills it; -fit is
// refused beside -b, in a quantizer mode and when the audio alone fills it.
#include "config/disc_fit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "clip_generator.h"
#include "run_program.h"
#include "support/dvd_chain.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

// Gives each test its own folder with a short clip in it; the tests differ only in the options
// they pass.
class DiscFitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_fit_XXXXXX";
        dir = mkdtemp(name);
        clipgen::ClipRecipe clip;
        clip.width = 352;
        clip.height = 288;
        clip.sample_aspect = "16:11";  // 4:3
        clip.frames = 100;
        ASSERT_TRUE(clipgen::write_y4m(dir + "/in.y4m", clip));
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Takes the options by value and puts the input and output in front, so the caller's list,
    // such as a table row, is left as it was.
    testing::ProgramResult vomex(std::vector<std::string> args) {
        args.insert(args.begin(), {"-i", "in.y4m", "-o", "out.m2v"});
        return testing::run_program(VOMEX_BINARY, args, dir);
    }
    std::string dir;
};

TEST_F(DiscFitTest, StreamAndAudioFitTheSize) {
    if (!testing::dvd_chain_available()) GTEST_SKIP() << "mplex or dvdauthor not installed";
    // The M of "2M" is decimal, so the limit is 2,000,000 bytes and not 2 * 1024 * 1024.
    constexpr std::int64_t kSize = 2'000'000;
    constexpr int kAudioKbps = 192;
    // The clip's 100 frames at 25 fps, 4 s; it must follow the clip made in SetUp.
    const double seconds = 100 / 25.0;
    const auto run = vomex({"-dvd", "pal", "-nohq", "-fit", "2M", "-audiokbps", "192"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find(" -fit: average bitrate "), std::string::npos) << run.err;

    const auto stream = testing::read_file_bytes(dir + "/out.m2v");
    ASSERT_TRUE(testing::decode_with_libavcodec(stream).ok);
    ASSERT_TRUE(testing::decode_with_libmpeg2(stream).ok);
    const testing::DvdChainResult chain =
        testing::run_dvd_chain("out.m2v", testing::TvStandard::pal, dir);
    ASSERT_TRUE(chain.accepted) << ::testing::PrintToString(chain.problems) << chain.log;
    const auto program = static_cast<double>(std::filesystem::file_size(dir + "/title.mpg"));
    // The audio's share is reckoned, not measured: 192 kbit/s over 4 s is 96,000 bytes, raised by
    // kMuxOverhead for the packing.
    const double audio = kAudioKbps * 1000.0 * seconds / 8 * (1 + kMuxOverhead);
    EXPECT_LE(program + audio, static_cast<double>(kSize));
    // Without a lower bound a far too small stream would pass. Here video and audio must reach
    // 1,860,000 bytes.
    EXPECT_GE(program + audio, 0.93 * static_cast<double>(kSize));
}

TEST_F(DiscFitTest, RefusedWhereItCannotSetTheBitrate) {
    std::ofstream(dir + "/cq.ini") << "*CQ 4\n";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each row breaks one rule. In the last, 5000 kbit/s over 4 s is 2,500,000 bytes of audio,
    // more than the 1,000,000 allowed before any video is counted.
    const Case cases[] = {
        {{"-fit", "dvd5", "-b", "5000", "-maxbitrate", "9800"},
         "-fit sets the bitrate of a two-pass job: -b and -fit both set it, give one"},
        {{"-fit", "dvd5", "-ini", "cq.ini"},
         "-fit sets the bitrate of a two-pass job: not of a quantizer mode"},
        {{"-fit", "4.3T", "-maxbitrate", "9800"},
         "can't process parameter -fit, use e.g. 4.3G, 4400M, dvd5 or dvd9: 4.3T"},
        {{"-fit", "1M", "-audiokbps", "5000", "-maxbitrate", "9800"},
         "-fit leaves no room for the video: 5000 kbit/s of audio fill the 1000000 bytes"},
    };
    for (const Case& c : cases) {
        const auto run = vomex(c.args);
        EXPECT_NE(run.exit_code, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace vomex
