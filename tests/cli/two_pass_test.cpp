// Two-pass encodes through the program: the stream meets its average bitrate,
// decodes with both reference decoders and leaves no statistics file behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "clip_generator.h"
#include "run_program.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

using testing::run_program;

class TwoPassTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_two_pass_XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_P(TwoPassTest, MeetsTheAverageBitrate) {
    const int kbps = GetParam();
    clipgen::ClipRecipe clip_recipe;
    clip_recipe.width = 352;
    clip_recipe.height = 288;
    clip_recipe.frames = 100;
    ASSERT_TRUE(clipgen::write_y4m(dir + "/in.y4m", clip_recipe));
    const auto run = run_program(
        VOMEX_BINARY,
        {"-i", "in.y4m", "-o", "out.m2v", "-b", std::to_string(kbps), "-maxbitrate", "4000"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const auto stream = vomex::testing::read_file_bytes(dir + "/out.m2v");
    const double measured = stream.size() * 8.0 * 25.0 / clip_recipe.frames / 1000.0;
    EXPECT_NEAR(measured, kbps, kbps * 0.02);

    const auto av = vomex::testing::decode_with_libavcodec(stream);
    const auto m2 = vomex::testing::decode_with_libmpeg2(stream);
    EXPECT_TRUE(av.ok) << av.error;
    EXPECT_TRUE(m2.ok) << m2.error;
    EXPECT_EQ(av.pictures.size(), 100u);
    EXPECT_EQ(m2.pictures.size(), 100u);

    // Only the stream and the input remain: the private statistics file is gone.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string()[0] != '.') ++files;
    }
    EXPECT_EQ(files, 2);
}

INSTANTIATE_TEST_SUITE_P(Targets, TwoPassTest, ::testing::Values(1000, 3000));

}  // namespace
}  // namespace vomex
