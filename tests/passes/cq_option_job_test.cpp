// -cq on the command line runs the job *CQ runs in the INI file: the same
// settings, the same stream, and a stream that decodes to what the encoder
// reconstructed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clip_generator.h"
#include "support/in_process_job.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

using testing::DecodedPicture;

// Encodes one generated clip twice in the test process, once with the quantizer from an INI file
// and once from the command line, then checks the second job's settings, stream and pictures. The
// fixture gives the test its own temporary directory, which holds the clip, the INI file and both
// outputs until teardown deletes it. Both runs must finish before the streams are compared, and
// the decoders then work from the bytes read back.
class CqOptionJob : public ::testing::Test {
  protected:
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array,
    // not a string literal.
    void SetUp() override {
        char name[] = "/tmp/vomex_cq_option_XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(CqOptionJob, SameStreamAsTheIniKeyAndDecodesToTheReconstruction) {
    clipgen::ClipRecipe clip;
    clip.width = 176;
    clip.height = 144;
    clip.frames = 33;
    clip.cuts = {20};
    const std::string input = dir + "/in.y4m";
    ASSERT_TRUE(clipgen::write_y4m(input, clip));
    // The temporary stream closes at the end of this statement, so the key is on disk before the
    // first job reads it.
    std::ofstream(dir + "/cq.ini") << "*CQ 5.5\n";

    const auto from_key = testing::run_in_process(
        {"-i", input, "-o", dir + "/key.m2v", "-ini", dir + "/cq.ini", "-threads", "2"}, dir);
    const auto job = testing::run_in_process(
        {"-i", input, "-o", dir + "/option.m2v", "-cq", "5.5", "-threads", "2"}, dir);
    ASSERT_EQ(from_key->setup_status, 0) << from_key->setup_message;
    ASSERT_EQ(job->setup_status, 0) << job->setup_message;
    const EncoderSettings& s = job->setup.settings;
    EXPECT_EQ(s.pass_count, 1);
    EXPECT_TRUE(s.cq_mode);
    EXPECT_FALSE(s.cq_mbr_mode);
    EXPECT_FALSE(s.vbv_check);
    EXPECT_FLOAT_EQ(s.cq_quant, 5.5f);
    EXPECT_EQ(job->state.exit_status.load(), kExitStatusFinished);

    const auto stream = testing::read_file_bytes(dir + "/option.m2v");
    // Two empty results would compare equal below, so the stream must hold data first.
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(stream, testing::read_file_bytes(dir + "/key.m2v"));

    // Pointers to members let one index c pick the same plane from a decoded picture and from
    // kept.planes.
    constexpr std::vector<std::uint8_t> DecodedPicture::*kPlanes[] = {
        &DecodedPicture::y, &DecodedPicture::u, &DecodedPicture::v};
    ASSERT_EQ(job->pictures.size(), static_cast<std::size_t>(clip.frames));
    const testing::DecodeResult decoded[] = {testing::decode_with_libavcodec(stream),
                                             testing::decode_with_libmpeg2(stream)};
    for (const auto& result : decoded) {
        ASSERT_TRUE(result.ok) << result.error;
        // The loop below indexes these pictures by frame number, so a short decode has to stop the
        // test here.
        ASSERT_EQ(result.pictures.size(), static_cast<std::size_t>(clip.frames));
    }
    for (const auto& [frame, kept] : job->pictures) {
        for (int c = 0; c < 3; ++c) {
            // B-pictures are never reconstructed: there the decoders must agree.
            if (kept.type == PictureType::B) {
                EXPECT_GE(testing::plane_psnr(decoded[0].pictures[frame].*kPlanes[c],
                                              decoded[1].pictures[frame].*kPlanes[c]),
                          48.0)
                    << "frame " << frame << " component " << c;
                continue;
            }
            // The decoders' inverse DCTs differ from ours in rounding only.
            for (const auto& result : decoded) {
                // With a peak of 255, 48 dB allows a mean squared error of about 1.03, roughly one
                // level per sample.
                EXPECT_GE(testing::plane_psnr(result.pictures[frame].*kPlanes[c], kept.planes[c]),
                          48.0)
                    << "frame " << frame << " component " << c;
            }
        }
    }
}

}  // namespace
}  // namespace vomex
