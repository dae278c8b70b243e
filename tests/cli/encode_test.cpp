// Whole encodes through the program: the stream decodes with both reference
// decoders, with every picture present and close to the source.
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

class EncodeTest : public ::testing::Test {
  protected:
    // Runs before each test, so every test has its own folder and the fixed quantizer 4 that the
    // log test later expects as its average.
    void SetUp() override {
        char name[] = "/tmp/vomex_encode_XXXXXX";
        dir = mkdtemp(name);
        std::ofstream(dir + "/cq.ini") << "*CQ 4\n";
    }
    // Called even when an ASSERT has ended the test early, so the folder goes in that case too.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Encodes `clip_recipe` with the extra arguments and checks the stream with both decoders.
    void encode_and_check(const clipgen::ClipRecipe& clip_recipe, std::vector<std::string> args,
                          double min_psnr) {
        // An ASSERT in this helper returns from the helper only, which is why it must be void; the
        // calling test carries on with its next statement.
        ASSERT_TRUE(clipgen::write_y4m(dir + "/in.y4m", clip_recipe));
        std::vector<std::string> all = {"-i", "in.y4m", "-o", "out.m2v", "-ini", "cq.ini"};
        all.insert(all.end(), args.begin(), args.end());
        const auto run = run_program(VOMEX_BINARY, all, dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto stream = vomex::testing::read_file_bytes(dir + "/out.m2v");
        // Guards the end() - 4 below, which needs at least four bytes.
        ASSERT_GT(stream.size(), 4u);
        // A finished MPEG-2 video stream closes with the sequence end code, 00 00 01 B7.
        EXPECT_EQ(std::vector<std::uint8_t>(stream.end() - 4, stream.end()),
                  (std::vector<std::uint8_t>{0, 0, 1, 0xB7}));
        const auto av = vomex::testing::decode_with_libavcodec(stream);
        const auto m2 = vomex::testing::decode_with_libmpeg2(stream);
        EXPECT_TRUE(av.ok) << av.error;
        EXPECT_TRUE(m2.ok) << m2.error;
        // These counts are ASSERTs because the loop indexes both picture lists up to the number of
        // frames.
        ASSERT_EQ(av.pictures.size(), static_cast<std::size_t>(clip_recipe.frames));
        ASSERT_EQ(m2.pictures.size(), static_cast<std::size_t>(clip_recipe.frames));
        for (int i = 0; i < clip_recipe.frames; ++i) {
            // The source picture is generated again from the recipe rather than read back from the
            // file, so picture i must match frame i in display order.
            const clipgen::Frame source = clipgen::make_frame(clip_recipe, i);
            EXPECT_GE(vomex::testing::plane_psnr(av.pictures[i].y, source.y), min_psnr) << i;
            EXPECT_GE(vomex::testing::plane_psnr(av.pictures[i].u, source.u), min_psnr) << i;
            // The two decoders differ only by their inverse DCTs.
            EXPECT_GE(vomex::testing::plane_psnr(av.pictures[i].y, m2.pictures[i].y), 48.0) << i;
        }
    }

    std::string dir;
};

// 31 frames are two groups' worth of 15 and one more, so the clip's length is not a multiple of
// the group length.
TEST_F(EncodeTest, ConstantQuantizerWithBPictures) {
    clipgen::ClipRecipe clip_recipe;
    clip_recipe.width = 352;
    clip_recipe.height = 288;
    clip_recipe.frames = 31;
    encode_and_check(clip_recipe, {"-gop", "15", "2"}, 36.0);
}

TEST_F(EncodeTest, ConstantQuantizerWithoutBPicturesAndItsLog) {
    clipgen::ClipRecipe clip_recipe;
    clip_recipe.width = 176;
    clip_recipe.height = 144;
    clip_recipe.frames = 25;
    encode_and_check(clip_recipe, {"-gop", "12", "0", "-log", "Job.log"}, 36.0);
    // The log closes with the job's counts: 25 frames in groups of 12, 12 and 1.
    const std::string log = testing::read_text(dir + "/Job.log");
    // Each line is searched for on its own, so their order is not checked, but spacing must match
    // exactly and the newline fixes where the number ends. Each of the 3 groups has one I-frame,
    // which leaves 25 - 3 = 22 P-frames.
    for (const char* line :
         {"nr. of gops:                          3\n", "nr. of frames:                       25\n",
          "nr. of I-frames:                      3\n", "nr. of P-frames:                     22\n",
          "nr. of B-frames:                      0\n",
          "average quant (non linear):       4.000\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
}

// Without -gop the encoder chooses the groups itself, here around a scene change at frame 17. The
// clip's 't' and the -tff argument must name the same field order.
TEST_F(EncodeTest, AutomaticGroupsWithACutAndInterlacedCoding) {
    clipgen::ClipRecipe clip_recipe;
    clip_recipe.width = 352;
    clip_recipe.height = 288;
    clip_recipe.frames = 40;
    clip_recipe.cuts = {17};
    clip_recipe.interlace = 't';
    encode_and_check(clip_recipe, {"-interlaced", "-tff", "-profile", "best"}, 36.0);
}

// A 16x16 picture is a single macroblock, so no block has a neighbour and any motion reaches past
// the picture's edge. The PSNR floor is lower here, 30 instead of 36 dB.
TEST_F(EncodeTest, PicturesOneMacroblockInSize) {
    clipgen::ClipRecipe clip_recipe;
    clip_recipe.width = 16;
    clip_recipe.height = 16;
    clip_recipe.frames = 7;
    encode_and_check(clip_recipe, {"-gop", "6", "2"}, 30.0);
}

}  // namespace
}  // namespace vomex
