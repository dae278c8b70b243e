// Film for NTSC DVDs, as a user makes it: a 23.976 fps progressive clip coded
// with -pulldown becomes a 29.97 stream whose pictures carry the 3:2 cadence
// in display order across open and closed groups, a scene cut and a chapter;
// its time codes count the displayed 29.97 frames; its automatic groups show
// at most 36 fields; a decoder's buffer filling at the DVD maximum never runs
// dry; libavcodec shows 5 frames for every 4 coded; and mplex -f 8 and
// dvdauthor take it as a DVD title without a complaint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "clip_generator.h"
#include "run_program.h"
#include "support/dvd_chain.h"
#include "support/reference_decoders.h"
#include "support/stream_groups.h"

namespace vomex {
namespace {

using testing::StreamGroup;
using testing::StreamPicture;

constexpr int kFrames = 120;
constexpr int kCut = 50;
constexpr int kChapter = 93;
constexpr std::int64_t kDvdMaximum = 9'800'000;

// (top_field_first, repeat_first_field) of display index d % 4: T B T, B T,
// B T B, T B.
constexpr std::array<std::array<bool, 2>, 4> kCadence = {
    {{true, true}, {false, false}, {false, true}, {true, false}}};

class FilmPulldown : public ::testing::Test {
  protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // The stream is bit for bit that of the plain build, which checks it.
        GTEST_SKIP() << "checked in the plain build";
#endif
        char name[] = "/tmp/vomex_film_XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string dir;
};

TEST_F(FilmPulldown, NtscDvdTitleFromA23976Clip) {
    clipgen::ClipRecipe clip;
    clip.width = 720;
    clip.height = 480;
    clip.rate_num = 24000;
    clip.rate_den = 1001;
    clip.frames = kFrames;
    clip.cuts = {kCut};
    // A still background, so that the cut stands out to the scene detection.
    clip.pan_x_half = 0;
    clip.pan_y_half = 0;
    ASSERT_TRUE(clipgen::write_y4m(dir + "/film.y4m", clip));
    std::ofstream(dir + "/chapters.txt") << "0\n" << kChapter << "\n";
    const auto run = testing::run_program(
        VOMEX_BINARY,
        {"-i", "film.y4m", "-o", "film.m2v", "-pulldown", "-b", "5000", "-maxbitrate", "9800",
         "-aspectratio", "16:9", "-chapter", "chapters.txt"},
        dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto stream = testing::read_file_bytes(dir + "/film.m2v");

    // Headers: a 29.97 stream that is not progressive, of progressive frames
    // in the cadence, counted on from one group to the next.
    const std::vector<StreamGroup> groups = testing::split_groups(stream);
    ASSERT_GT(groups.size(), 4u);
    std::int64_t display = 0;
    std::int64_t fields = 0;
    bool open_seen = false;
    bool cut_closed = false;
    bool chapter_closed = false;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const StreamGroup& group = groups[g];
        SCOPED_TRACE("group " + std::to_string(g + 1));
        EXPECT_EQ(group.frame_rate_code, 4);
        EXPECT_FALSE(group.progressive_sequence);
        EXPECT_LE(group.fields(), 36);
        // The 29.97 frame that shows the group's first field.
        EXPECT_TRUE(group.time_code.drop_frame);
        EXPECT_EQ(group.time_code.frames(30), fields / 2);
        open_seen |= !group.closed;
        if (display == kCut) cut_closed = group.closed;
        if (display == kChapter) chapter_closed = group.closed;
        for (const StreamPicture& p : group.display_order()) {
            const auto& flags = kCadence[static_cast<std::size_t>(display % 4)];
            EXPECT_EQ(p.top_field_first, flags[0]) << "picture " << display;
            EXPECT_EQ(p.repeat_first_field, flags[1]) << "picture " << display;
            EXPECT_TRUE(p.progressive_frame) << "picture " << display;
            fields += p.fields();
            ++display;
        }
    }
    EXPECT_EQ(display, kFrames);
    EXPECT_EQ(fields, 5 * kFrames / 2);
    EXPECT_TRUE(open_seen);
    EXPECT_TRUE(cut_closed) << "no closed group starts at the cut";
    EXPECT_TRUE(chapter_closed) << "no closed group starts at the chapter";

    // The rates over the display time, the window and a decoder's buffer
    // that starts decoding two display frames after the first bit.
    testing::expect_maximum_and_vbv_kept(groups, kDvdMaximum);
    const testing::BufferRun buffer =
        testing::run_decoder_buffer(groups, kDvdMaximum, 2.0 * 1001.0 / 30000.0);
    EXPECT_EQ(buffer.underflows, 0) << "lowest level " << buffer.least_bits_left;

    // Both decoders; libavcodec's repeated fields show 5 frames per 4 coded.
    const auto av = testing::decode_with_libavcodec(stream);
    const auto m2 = testing::decode_with_libmpeg2(stream);
    ASSERT_TRUE(av.ok) << av.error;
    ASSERT_TRUE(m2.ok) << m2.error;
    ASSERT_EQ(av.pictures.size(), static_cast<std::size_t>(kFrames));
    ASSERT_EQ(m2.pictures.size(), static_cast<std::size_t>(kFrames));
    int shown_fields = 0;
    for (const auto& picture : av.pictures) shown_fields += 2 + picture.repeat_pict;
    EXPECT_EQ(shown_fields / 2, kFrames * 5 / 4);
    for (int i = 0; i < kFrames; i += 11) {
        const clipgen::Frame source = clipgen::make_frame(clip, i);
        EXPECT_GE(testing::plane_psnr(av.pictures[i].y, source.y), 30.0) << i;
        EXPECT_GE(testing::plane_psnr(m2.pictures[i].y, av.pictures[i].y), 50.0) << i;
    }

    if (!testing::dvd_chain_available()) GTEST_SKIP() << "mplex or dvdauthor not installed";
    const testing::DvdChainResult chain =
        testing::run_dvd_chain("film.m2v", testing::TvStandard::ntsc, dir);
    EXPECT_TRUE(chain.accepted) << ::testing::PrintToString(chain.problems) << "\n" << chain.log;
}

}  // namespace
}  // namespace vomex
