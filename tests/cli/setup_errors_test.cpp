// The program run as a user runs it: every bad input ends with its message and
// a non-zero exit status, never a crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "clip_generator.h"
#include "run_program.h"

namespace vomex {
namespace {

using testing::run_program;

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_cli_XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void write_clip(const std::string& name, int width, int height, int rate_num, int frames) {
        clipgen::ClipSpec clip_spec;
        clip_spec.width = width;
        clip_spec.height = height;
        clip_spec.rate_num = rate_num;
        clip_spec.frames = frames;
        ASSERT_TRUE(clipgen::write_y4m(dir + "/" + name, clip_spec));
    }
    testing::ProgramResult vomex(const std::vector<std::string>& args) {
        return run_program(VOMEX_BINARY, args, dir);
    }

    std::string dir;
};

struct BadInput {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

TEST_F(CliTest, BadInputsEndWithTheirMessageAndAFailureStatus) {
    write_clip("wide.y4m", 722, 576, 25, 2);
    write_clip("slow.y4m", 352, 288, 15, 2);
    write_clip("good.y4m", 64, 48, 25, 3);
    {
        // A clip whose last frame is cut short.
        write_clip("cut.y4m", 64, 48, 25, 3);
        std::filesystem::resize_file(dir + "/cut.y4m",
                                     std::filesystem::file_size(dir + "/cut.y4m") - 100);
    }
    const std::vector<std::string> rates = {"-b", "6000", "-maxbitrate", "9000"};
    auto with_rates = [&](std::vector<std::string> args) {
        args.insert(args.end(), rates.begin(), rates.end());
        return args;
    };
    const BadInput cases[] = {
        {"missing file", with_rates({"-i", "none.y4m", "-o", "out.m2v"}), "can't find input file"},
        {"722 wide", with_rates({"-i", "wide.y4m", "-o", "out.m2v"}), "width > 720"},
        {"15 fps", with_rates({"-i", "slow.y4m", "-o", "out.m2v"}), "invalid MPEG2 framerate"},
        {"truncated", with_rates({"-i", "cut.y4m", "-o", "out.m2v"}),
         "YUV4MPEG2 input ends inside a frame"},
        {"no rates",
         {"-i", "good.y4m", "-o", "out.m2v"},
         "input not complete, required input: input file, output file, bitrate, maxbitrate"},
        {"bitrate with unit",
         {"-i", "good.y4m", "-o", "out.m2v", "-b", "6000k", "-maxbitrate", "9000"},
         "can't process parameter -b"},
        {"-i last",
         {"-o", "out.m2v", "-b", "6000", "-maxbitrate", "9000", "-i"},
         "input not complete, required input: input file, output file, bitrate, maxbitrate"},
        {"unknown extension", with_rates({"-i", "clip.mkv", "-o", "out.m2v"}),
         "can't find input file"},
        {"output folder missing", with_rates({"-i", "good.y4m", "-o", "no/such/out.m2v"}),
         "can't open m2v file"},
        {"frames backwards", with_rates({"-i", "good.y4m", "-o", "out.m2v", "-frames", "100", "0"}),
         "no frames to encode"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = vomex(c.args);
        EXPECT_NE(result.exit_code, 0);
        EXPECT_NE(result.exit_code, -1) << "did not exit normally";
        EXPECT_NE(result.err.find(std::string("ERROR, ") + c.message), std::string::npos)
            << result.err;
    }
}

TEST_F(CliTest, HelpAndVersionAnswerAndSucceed) {
    const auto version = vomex({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "Vomex 0.17.0.0\n");
    const auto help = vomex({"-h"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* option :
         {"-i ", "-o ", "-maxbitrate", "-gop", "-dc_prec", "-chapter", "-ini"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace vomex

namespace vomex {
namespace {

// Naming a device or the input as the output must never destroy it.
TEST_F(CliTest, OutputNamesAreOpenedNeverRemoved) {
    write_clip("good.y4m", 64, 48, 25, 5);
    std::ofstream(dir + "/cq.ini") << "*CQ 4\n";
    const auto input_size = std::filesystem::file_size(dir + "/good.y4m");

    const auto same = vomex({"-i", "good.y4m", "-o", "good.y4m", "-ini", "cq.ini"});
    EXPECT_NE(same.exit_code, 0);
    EXPECT_NE(same.err.find("ERROR, can't open m2v file"), std::string::npos) << same.err;
    EXPECT_EQ(std::filesystem::file_size(dir + "/good.y4m"), input_size);

    const auto null = vomex({"-i", "good.y4m", "-o", "/dev/null", "-ini", "cq.ini"});
    EXPECT_EQ(null.exit_code, 0) << null.err;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

    // A full disk stops the job with the write error and a failure status.
    const auto full =
        vomex({"-i", "good.y4m", "-o", "/dev/full", "-ini", "cq.ini", "-gop", "1", "0"});
    EXPECT_EQ(full.exit_code, 5);
    EXPECT_NE(full.err.find("No space left"), std::string::npos) << full.err;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

}  // namespace
}  // namespace vomex
