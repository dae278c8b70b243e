// The program run as a user runs it: every bad input ends with its message and
// a non-zero exit status, never a crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "clip_generator.h"
#include "run_program.h"
#include "support/reference_decoders.h"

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
        clipgen::ClipRecipe clip_recipe;
        clip_recipe.width = width;
        clip_recipe.height = height;
        clip_recipe.rate_num = rate_num;
        clip_recipe.frames = frames;
        ASSERT_TRUE(clipgen::write_y4m(dir + "/" + name, clip_recipe));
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
    write_clip("hd.y4m", 1920, 1088, 25, 1);
    std::ofstream(dir + "/bad.ini") << "*BITRATE 5000\n*MAXBITRATE 0\n";
    std::ofstream(dir + "/chapters.txt") << "*chapter\n3 7 20\n";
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
        {"missing file", with_rates({"-i", "none.y4m", "-o", "out.m2v"}),
         "can't find input file: none.y4m"},
        {"a folder as input", with_rates({"-i", ".", "-o", "out.m2v"}), "input is a directory: ."},
        {"722 wide", with_rates({"-i", "wide.y4m", "-o", "out.m2v"}),
         "width > 720: the input is 722x576, pictures are at most 720x576; scale it, e.g. ffmpeg "
         "-vf scale=720:576"},
        {"1920x1088", with_rates({"-i", "hd.y4m", "-o", "out.m2v"}),
         "height > 576: the input is 1920x1088, pictures are at most 720x576; scale it"},
        {"15 fps", with_rates({"-i", "slow.y4m", "-o", "out.m2v"}),
         "invalid MPEG2 framerate: the input runs at 15/1 frames per second; MPEG-2 allows"},
        {"truncated", with_rates({"-i", "cut.y4m", "-o", "out.m2v"}),
         "YUV4MPEG2 input ends inside a frame: frame 2"},
        {"no rates",
         {"-i", "good.y4m", "-o", "out.m2v"},
         "input not complete, required input: input file, output file, bitrate, maxbitrate; "
         "missing: bitrate (-b), maxbitrate (-maxbitrate)"},
        {"bitrate with an unknown unit",
         {"-i", "good.y4m", "-o", "out.m2v", "-b", "6000kbit", "-maxbitrate", "9000"},
         "can't process parameter -b: 6000kbit is not a bitrate (units: k for kbit/s, M for "
         "Mbit/s), e.g. -b 6000, -b 6000k or -b 6M"},
        {"-b 0",
         {"-i", "good.y4m", "-o", "out.m2v", "-maxbitrate", "9000", "-b", "0"},
         "can't process parameter -b: 0 lies outside 1 ... 2147483 kbit/s, e.g. -b 6000, -b "
         "6000k or -b 6M"},
        {"-threads below 0", with_rates({"-i", "good.y4m", "-o", "out.m2v", "-threads", "-1"}),
         "can't process parameter -threads: -1 is below 0 (0 is every processor), e.g. -threads "
         "4"},
        {"-cq no number",
         {"-i", "good.y4m", "-o", "out.m2v", "-cq", "high"},
         "can't process parameter -cq: high is not a quantizer (1 ... 31), e.g. -cq 4 or -cq 3.5"},
        {"x264's --output", with_rates({"-i", "good.y4m", "--output", "out.m2v"}),
         "unknown option --output (did you mean -o?), see --help"},
        {"-i last",
         {"-o", "out.m2v", "-b", "6000", "-maxbitrate", "9000", "-i"},
         "missing value: -i needs <file>, see --help"},
        {"-gop with one value",
         {"-i", "good.y4m", "-o", "out.m2v", "-gop", "15"},
         "missing value: -gop needs <length> <b>, see --help"},
        {"unknown option", with_rates({"-i", "good.y4m", "-o", "out.m2v", "-frobnicate"}),
         "unknown option -frobnicate, see --help"},
        {"--frames", with_rates({"-i", "good.y4m", "-o", "out.m2v", "--frames", "0", "5"}),
         "unknown option --frames (did you mean -frames?), see --help"},
        {"stray word", with_rates({"-i", "good.y4m", "out.m2v"}),
         "unexpected argument out.m2v, see --help"},
        {"-ini names nothing", with_rates({"-i", "good.y4m", "-o", "out.m2v", "-ini", "no.ini"}),
         "can't find ini file: no.ini"},
        {"INI value out of range",
         {"-i", "good.y4m", "-o", "out.m2v", "-ini", "bad.ini"},
         "can't process ini file: *MAXBITRATE, line 2: 0 lies outside 1 ... 104857 kbit/s"},
        {"chapter line of several numbers",
         with_rates({"-i", "good.y4m", "-o", "out.m2v", "-chapter", "chapters.txt"}),
         "error processing chapter file: line 2 holds more than one number"},
        {"unknown extension", with_rates({"-i", "clip.mkv", "-o", "out.m2v"}),
         "can't find input file: clip.mkv"},
        {"output folder missing", with_rates({"-i", "good.y4m", "-o", "no/such/out.m2v"}),
         "can't open m2v file: no/such/out.m2v: the folder no/such does not exist"},
        {"input named as output", with_rates({"-i", "good.y4m", "-o", "good.y4m"}),
         "can't use output file: good.y4m is the input file"},
        {"preview file named as the input",
         with_rates({"-i", "good.y4m", "-o", "out.m2v", "-previewfile", "./good.y4m"}),
         "can't use preview file: ./good.y4m is the input file (good.y4m)"},
        {"preview file named as the output",
         with_rates({"-i", "good.y4m", "-o", "out.m2v", "-previewfile", "out.m2v"}),
         "can't use preview file: out.m2v is the output file"},
        {"preview file named as the log",
         with_rates(
             {"-i", "good.y4m", "-o", "out.m2v", "-log", "run.log", "-previewfile", "run.log"}),
         "can't use preview file: run.log is the log file"},
        {"frames backwards", with_rates({"-i", "good.y4m", "-o", "out.m2v", "-frames", "5", "0"}),
         "no frames to encode: the end frame 0 lies before the start frame 5 (an end of 0 means "
         "the last frame only with a start of 0)"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir + "/out.m2v");
        const auto result = vomex(c.args);
        EXPECT_NE(result.exit_code, 0);
        EXPECT_NE(result.exit_code, -1) << "did not exit normally";
        EXPECT_NE(result.err.find(std::string("ERROR, ") + c.message), std::string::npos)
            << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir + "/out.m2v"));
    }
}

// Values the design limits are used at the limit with a warning naming them;
// the job goes on and its stream decodes.
TEST_F(CliTest, LimitedValuesWarnAndTheJobRuns) {
    write_clip("good.y4m", 64, 48, 25, 5);
    std::ofstream(dir + "/limits.ini") << "*CQ 0\n*GOP 37 0\n";
    const auto run = vomex({"-i", "good.y4m", "-o", "out.m2v", "-ini", "limits.ini", "-bias", "255",
                            "-matrix", "foo"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const char* warning : {"warning, line 1: *CQ 0 lies outside 1 ... 31, 1 used",
                                "warning, line 2: *GOP length 37 lies outside 1 ... 36, 36 used",
                                "warning, -bias 255 lies outside 0 ... 100, 100 used",
                                "warning, -matrix foo is not a matrix name, mpeg used"}) {
        EXPECT_NE(run.err.find(warning), std::string::npos) << warning << "\n" << run.err;
    }
    const auto stream = vomex::testing::read_file_bytes(dir + "/out.m2v");
    EXPECT_TRUE(vomex::testing::decode_with_libavcodec(stream).ok);
    EXPECT_TRUE(vomex::testing::decode_with_libmpeg2(stream).ok);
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
