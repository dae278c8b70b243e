// The inputs a user holds, through the program: a container file and a DGIndex
// project encode in two passes to streams both reference decoders read, and
// every file the encoder cannot take ends with its message and a failure
// status, never a crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "run_program.h"
#include "support/d2v_writer.h"
#include "support/media_fixtures.h"
#include "support/reference_decoders.h"
#include "support/reference_frames.h"

namespace vomex {
namespace {

using testing::MediaRecipe;
using testing::run_program;

class MediaInputs : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_media_cli_XXXXXX";
        dir = ::mkdtemp(name);
        std::ofstream(dir + "/cq.ini") << "*CQ 4\n";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string fixture(const std::string& name, const MediaRecipe& media_recipe) {
        EXPECT_TRUE(testing::write_media_fixture(dir + "/" + name, media_recipe)) << name;
        return name;
    }
    testing::ProgramResult vomex(const std::vector<std::string>& args) {
        return run_program(VOMEX_BINARY, args, dir);
    }

    // Encodes `input` in two passes and checks the stream against `expected`.
    void encode_and_check(const std::string& input,
                          const std::vector<std::vector<std::uint8_t>>& expected_luma) {
        const auto run = vomex({"-i", input, "-o", "out.m2v", "-b", "5000", "-maxbitrate", "8000"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto stream = testing::read_file_bytes(dir + "/out.m2v");
        const auto av = testing::decode_with_libavcodec(stream);
        const auto m2 = testing::decode_with_libmpeg2(stream);
        EXPECT_TRUE(av.ok) << av.error;
        EXPECT_TRUE(m2.ok) << m2.error;
        ASSERT_EQ(av.pictures.size(), expected_luma.size());
        ASSERT_EQ(m2.pictures.size(), expected_luma.size());
        for (std::size_t i = 0; i < expected_luma.size(); ++i) {
            EXPECT_GE(testing::plane_psnr(av.pictures[i].y, expected_luma[i]), 30.0) << i;
            EXPECT_GE(testing::plane_psnr(av.pictures[i].y, m2.pictures[i].y), 48.0) << i;
        }
    }

    std::string dir;
};

TEST_F(MediaInputs, AContainerFileAndADgIndexProjectEncodeInTwoPasses) {
    MediaRecipe mkv;
    mkv.frames = 30;
    fixture("clip.mkv", mkv);
    std::vector<std::vector<std::uint8_t>> luma;
    for (int i = 0; i < mkv.frames; ++i) luma.push_back(testing::fixture_frame(mkv, i).y);
    encode_and_check("clip.mkv", luma);

    MediaRecipe mpeg2;
    mpeg2.codec = "mpeg2video";
    mpeg2.container = "vob";
    mpeg2.frames = 30;
    fixture("title.mpg", mpeg2);
    std::ofstream(dir + "/title.d2v") << testing::index_as_d2v({dir + "/title.mpg"}, {});
    luma.clear();
    for (const auto& frame : testing::decode_through_filters(dir + "/title.mpg", "")) {
        luma.push_back(frame.y);
    }
    encode_and_check("title.d2v", luma);
}

TEST_F(MediaInputs, FilesTheEncoderCannotTakeEndWithTheirMessage) {
    MediaRecipe large;
    large.width = 1920;
    large.height = 1080;
    large.frames = 2;
    MediaRecipe slow;
    slow.rate_num = 15;
    slow.frames = 4;
    MediaRecipe variable;
    variable.frames = 6;
    variable.times = {0, 1, 2, 4, 5, 7};
    MediaRecipe plain;
    plain.frames = 40;
    fixture("cut.mkv", plain);
    std::filesystem::resize_file(dir + "/cut.mkv",
                                 std::filesystem::file_size(dir + "/cut.mkv") * 6 / 10);
    MediaRecipe mpeg2;
    mpeg2.codec = "mpeg2video";
    mpeg2.container = "vob";
    mpeg2.frames = 12;
    fixture("title.mpg", mpeg2);
    testing::D2vWriting windows;
    windows.listed_names = {"D:\\VIDEO_TS\\VTS_01_1.VOB"};
    std::ofstream(dir + "/moved.d2v") << testing::index_as_d2v({dir + "/title.mpg"}, windows);
    std::ofstream(dir + "/broken.d2v") << "DVD2AVIProjectFile\n";
    std::ofstream(dir + "/notes.txt") << "not a video\n";

    struct Case {
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {fixture("large.mkv", large),
         "height > 576: the input is 1920x1080, pictures are at most 720x576; scale it, e.g. "
         "ffmpeg -vf scale=720:576"},
        {fixture("slow.mkv", slow), "invalid MPEG2 framerate: the input runs at 15/1 frames"},
        {fixture("variable.mkv", variable),
         "variable frame rate, make it constant first, e.g. ffmpeg -vf fps=25: 25/1 fps expected, "
         "but frame 3"},
        {"cut.mkv", "input file damaged: the video ends after"},
        {"notes.txt", "unknown input, accepted: .y4m"},
        {"moved.d2v",
         "can't open d2v file: missing VTS_01_1.VOB (listed as D:\\VIDEO_TS\\VTS_01_1.VOB)"},
        {"broken.d2v", "can't open d2v file: line 1: not a DGIndex project"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto result =
            vomex({"-i", c.input, "-o", "out.m2v", "-b", "5000", "-maxbitrate", "8000"});
        EXPECT_NE(result.exit_code, 0);
        EXPECT_NE(result.exit_code, -1) << "did not exit normally";
        EXPECT_NE(result.err.find("ERROR, " + c.message), std::string::npos) << result.err;
    }
}

TEST_F(MediaInputs, AFrameRangeAndTheFieldOrderFound) {
    MediaRecipe media_recipe;
    media_recipe.codec = "mpeg2video";
    media_recipe.container = "mpegts";
    media_recipe.interlaced_coding = true;
    media_recipe.frames = 20;
    fixture("tff.ts", media_recipe);
    const auto result = vomex({"-i", "tff.ts", "-o", "out.m2v", "-ini", "cq.ini", "-frames", "5",
                               "14", "-log", "job.log"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto av = testing::decode_with_libavcodec(testing::read_file_bytes(dir + "/out.m2v"));
    EXPECT_TRUE(av.ok) << av.error;
    EXPECT_EQ(av.pictures.size(), 10u);
    // Reported, not applied: the coding stays progressive. The open read the
    // file only as far as frame 14 needs.
    const std::string log = testing::read_text(dir + "/job.log");
    for (const char* line :
         {"nr. of frames in source:              16 or more\n",
          "field order:                    TFF\n", "interlaced:           no\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
}

TEST_F(MediaInputs, TenBitFourTwoTwoIsConvertedAndEncoded) {
    MediaRecipe deep;
    deep.pixel_format = "yuv422p10le";
    deep.frames = 6;
    fixture("deep.mkv", deep);
    const auto result = vomex({"-i", "deep.mkv", "-o", "out.m2v", "-ini", "cq.ini"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto av = testing::decode_with_libavcodec(testing::read_file_bytes(dir + "/out.m2v"));
    EXPECT_TRUE(av.ok) << av.error;
    ASSERT_EQ(av.pictures.size(), 6u);
    EXPECT_GE(testing::plane_psnr(av.pictures[0].y, testing::fixture_frame(deep, 0).y), 30.0);
}

}  // namespace
}  // namespace vomex
