// The media file source on files FFmpeg's own libraries write: every frame
// equals the reference decode, the count is exact, a second pass reads the
// same frames, and every file the encoder cannot take is refused with its
// reason.
#include "input/media_file_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "input/quit_signal.h"
#include "source_frames.h"
#include "support/media_fixtures.h"
#include "support/reference_decoders.h"
#include "support/reference_frames.h"

namespace vomex {
namespace {

using testing::MediaRecipe;
using testing::RawFrame;
using testing::read_frames;
using testing::SlotFrame;

// Gives each test a directory of its own, where fixture() writes the media it needs; gtest builds
// a new object per test, so no file carries over to another.
class MediaFileSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_media_XXXXXX";
        // mkdtemp replaces the six X characters in place, so the name has to be a writable array
        // and not a string literal.
        dir_ = ::mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Returns the path even when writing failed: the EXPECT records the failure and goes on,
    // because an ASSERT cannot be used in a function that returns a value.
    std::string fixture(const std::string& name, const MediaRecipe& media_recipe) {
        const std::string path = dir_ + "/" + name;
        EXPECT_TRUE(testing::write_media_fixture(path, media_recipe)) << name;
        return path;
    }

    std::string dir_;
};

TEST_F(MediaFileSourceTest, EveryFrameEqualsTheReferenceDecodeInEveryContainer) {
    struct Case {
        const char* name;
        const char* codec;
        const char* container;
        bool lossless;
    };
    // Only ffv1 keeps the samples exactly, so only its frames can be compared with the generated
    // pictures; the other rows rely on the reference decode alone.
    const Case cases[] = {
        {"ffv1.mkv", "ffv1", "matroska", true},
        {"mpeg2.mpg", "mpeg2video", "vob", false},
        {"mpeg2.ts", "mpeg2video", "mpegts", false},
        {"mpeg2.m2v", "mpeg2video", "mpeg2video", false},
        {"mpeg2.mp4", "mpeg2video", "mp4", false},
        {"h264.mkv", "libx264", "matroska", false},
        {"h264.mp4", "libx264", "mp4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaRecipe media_recipe;
        media_recipe.codec = c.codec;
        media_recipe.container = c.container;
        const std::string path = fixture(c.name, media_recipe);
        MediaFileSource source;
        ASSERT_EQ(source.open(path), kStatusOk) << source.error_text();
        const SourceInfo& info = source.info();
        EXPECT_EQ(info.width, media_recipe.width);
        EXPECT_EQ(info.height, media_recipe.height);
        EXPECT_EQ(info.frame_rate_num, 25);
        EXPECT_EQ(info.frame_rate_den, 1);
        EXPECT_TRUE(info.frame_count_known);
        // Fatal on a mismatch, because the slices below take frames up to 19 of the result; the
        // default recipe therefore has to hold at least 20 frames.
        ASSERT_EQ(info.source_frame_count, media_recipe.frames);
        EXPECT_EQ(info.interlace, SourceInterlace::progressive);

        const std::vector<RawFrame> frames = read_frames(source, 0, media_recipe.frames);
        // Frame n is frame n of `ffmpeg -i file -f rawvideo -pix_fmt yuv420p -`.
        EXPECT_TRUE(frames ==
                    testing::ffmpeg_raw_frames(path, media_recipe.width, media_recipe.height));
        // fixture_frame gives the picture without any decoding, so this catches an error that the
        // source and the reference decode would share.
        if (c.lossless) {
            for (int n = 0; n < media_recipe.frames; ++n) {
                const clipgen::Frame original = testing::fixture_frame(media_recipe, n);
                EXPECT_TRUE(frames[static_cast<std::size_t>(n)] ==
                            (RawFrame{original.y, original.u, original.v}))
                    << n;
            }
        }
        // The second pass starts again from the first frame and reads the same.
        EXPECT_TRUE(read_frames(source, 0, media_recipe.frames) == frames);
        // A start further on, then a step back, as -frames and a re-read do.
        EXPECT_TRUE(read_frames(source, 17, 3) ==
                    std::vector<RawFrame>(frames.begin() + 17, frames.begin() + 20));
        // Frame 5 lies behind frame 19, the last one delivered, so decoding onwards cannot reach
        // it and the source has to go back.
        EXPECT_TRUE(read_frames(source, 5, 1) ==
                    std::vector<RawFrame>(frames.begin() + 5, frames.begin() + 6));
    }
}

TEST_F(MediaFileSourceTest, OtherSampleLayoutsAreConvertedAtTheSameSize) {
    MediaRecipe media_recipe;
    // 10-bit samples with chroma at full height, while the source delivers 8-bit planes with
    // chroma halved both ways; sample depth and chroma rows both have to be converted.
    media_recipe.pixel_format = "yuv422p10le";
    media_recipe.frames = 6;
    const std::string path = fixture("deep.mkv", media_recipe);
    MediaFileSource source;
    ASSERT_EQ(source.open(path), kStatusOk) << source.error_text();
    EXPECT_EQ(source.info().width, media_recipe.width);
    EXPECT_EQ(source.info().height, media_recipe.height);
    ASSERT_EQ(source.info().source_frame_count, media_recipe.frames);
    const std::vector<RawFrame> frames = read_frames(source, 0, media_recipe.frames);
    EXPECT_TRUE(frames ==
                testing::ffmpeg_raw_frames(path, media_recipe.width, media_recipe.height));
    for (int n = 0; n < media_recipe.frames; ++n) {
        const clipgen::Frame original = testing::fixture_frame(media_recipe, n);
        const RawFrame& f = frames[static_cast<std::size_t>(n)];
        // The trip through 10-bit 4:2:2 and back costs some precision, so the generated picture is
        // matched by PSNR only, with a lower bound for chroma, whose rows are resampled as well.
        // Exact equality is asked only against ffmpeg's own conversion above.
        EXPECT_GE(testing::plane_psnr(f.y, original.y), 45.0) << n;
        EXPECT_GE(testing::plane_psnr(f.u, original.u), 40.0) << n;
        EXPECT_GE(testing::plane_psnr(f.v, original.v), 40.0) << n;
    }
}

TEST_F(MediaFileSourceTest, PulledDownMpeg2IsWovenAsTheRepeatfieldsFilterWeavesIt) {
    // Film at 23.976 coded with 3:2 pulldown flags in a 29.97 sequence.
    MediaRecipe media_recipe;
    media_recipe.codec = "mpeg2video";
    media_recipe.container = "mpeg2video";
    media_recipe.rate_num = 24000;
    media_recipe.rate_den = 1001;
    media_recipe.interlaced_coding = true;
    media_recipe.frames = 24;
    const std::string film = fixture("film.m2v", media_recipe);
    std::vector<std::uint8_t> stream = testing::read_file_bytes(film);
    ASSERT_EQ(testing::set_display_flags(stream, testing::three_two_pulldown(), 4),
              media_recipe.frames);
    ASSERT_TRUE(testing::write_bytes(dir_ + "/soft.m2v", stream));
    // Muxed from the rewritten stream, so the program stream carries the same flags; soft.m2v has
    // to be on disk first.
    ASSERT_TRUE(testing::remux(dir_ + "/soft.m2v", dir_ + "/soft.mpg", "vob"));

    for (const char* name : {"soft.m2v", "soft.mpg"}) {
        SCOPED_TRACE(name);
        const std::string path = dir_ + "/" + name;
        MediaFileSource source;
        ASSERT_EQ(source.open(path), kStatusOk) << source.error_text();
        // The rate is that of the woven frames: 24 pictures at 24000/1001 and 30 frames at
        // 30000/1001 both last 1.001 seconds.
        EXPECT_EQ(source.info().frame_rate_num, 30000);
        EXPECT_EQ(source.info().frame_rate_den, 1001);
        EXPECT_EQ(source.info().interlace, SourceInterlace::top_field_first);
        const std::vector<RawFrame> expected =
            testing::decode_through_filters(path, "repeatfields");
        ASSERT_EQ(expected.size(), 30u);  // ten fields for every four pictures
        ASSERT_EQ(source.info().source_frame_count, 30);
        EXPECT_TRUE(read_frames(source, 0, 30) == expected);
    }
}

TEST_F(MediaFileSourceTest, InterlacingIsReportedAsFound) {
    // Both orders are tried, so a source that reported one fixed order would fail.
    for (const bool top_first : {true, false}) {
        MediaRecipe media_recipe;
        media_recipe.codec = "mpeg2video";
        media_recipe.container = "vob";
        media_recipe.interlaced_coding = true;
        media_recipe.top_field_first = top_first;
        media_recipe.frames = 4;
        const std::string path = fixture(top_first ? "tff.mpg" : "bff.mpg", media_recipe);
        MediaFileSource source;
        ASSERT_EQ(source.open(path), kStatusOk) << source.error_text();
        EXPECT_EQ(source.info().interlace, top_first ? SourceInterlace::top_field_first
                                                     : SourceInterlace::bottom_field_first);
    }
}

TEST_F(MediaFileSourceTest, FilesTheEncoderCannotTakeAreRefusedWithTheirReason) {
    MediaRecipe large;
    large.width = 1920;
    large.height = 1080;
    large.frames = 2;
    MediaRecipe variable;
    variable.frames = 6;
    // Picture 3 carries time 4 where an even rate would give 3, so the refusal has to name frame
    // 3, the first one out of step, and not the later jump from 5 to 7.
    variable.times = {0, 1, 2, 4, 5, 7};
    MediaRecipe plain;
    plain.frames = 50;
    MediaRecipe mpeg2 = plain;
    mpeg2.codec = "mpeg2video";
    mpeg2.container = "vob";
    const std::string cut_mkv = fixture("cut.mkv", plain);
    // Keeps the first 60 percent of the file. Multiplying before dividing matters in integer
    // arithmetic: 6 / 10 on its own would be 0.
    std::filesystem::resize_file(cut_mkv, std::filesystem::file_size(cut_mkv) * 6 / 10);
    const std::string cut_mpg = fixture("cut.mpg", mpeg2);
    std::filesystem::resize_file(cut_mpg, std::filesystem::file_size(cut_mpg) * 6 / 10 + 1000);
    // A file with sound only: a WAV header and a little silence.
    const std::vector<std::uint8_t> wav = {
        'R', 'I', 'F', 'F', 44, 0, 0,    0,    'W', 'A', 'V',  'E',  'f', 'm', 't', ' ', 16, 0,
        0,   0,   1,   0,   1,  0, 0x40, 0x1f, 0,   0,   0x80, 0x3e, 0,   0,   2,   0,   16, 0,
        'd', 'a', 't', 'a', 8,  0, 0,    0,    0,   0,   0,    0,    0,   0,   0,   0};
    ASSERT_TRUE(testing::write_bytes(dir_ + "/sound.wav", wav));
    std::ofstream(dir_ + "/notes.txt") << "not a video\n";

    struct Case {
        std::string path;
        int status;
        const char* detail;
    };
    // The fixture calls in the table write their files while it is built, so both exist before the
    // loop opens them. Details are searched as substrings, which leaves the rest of each message
    // free to change.
    const Case cases[] = {
        {fixture("large.mkv", large), kStatusHeightTooLarge, "1920x1080"},
        {fixture("variable.mkv", variable), kStatusMediaVariableRate, "frame 3"},
        {cut_mkv, kStatusMediaDamaged, "the video ends after"},
        {cut_mpg, kStatusMediaDamaged, "frame "},
        {dir_ + "/sound.wav", kStatusMediaNoVideo, ""},
        {dir_ + "/notes.txt", kStatusInputNotRecognised, ""},
        {dir_ + "/none.mkv", kStatusMediaCantOpen, "none.mkv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MediaFileSource source;
        EXPECT_EQ(source.open(c.path), c.status) << source.error_text();
        EXPECT_NE(std::string(source.error_text()).find(c.detail), std::string::npos)
            << source.error_text();
    }
}

TEST_F(MediaFileSourceTest, FramesOutsideTheFileAreReported) {
    MediaRecipe media_recipe;
    media_recipe.frames = 3;
    MediaFileSource source;
    ASSERT_EQ(source.open(fixture("short.mkv", media_recipe)), kStatusOk);
    SlotFrame slot(media_recipe.width, media_recipe.height);
    // Frames count from 0, so 3 is the first index past the end of a three-frame file; -1 tests
    // the other side.
    EXPECT_EQ(source.get_frame(3, slot.y.data(), slot.u.data(), slot.v.data()),
              kStatusFrameNotDecoded);
    EXPECT_EQ(source.error_text(), "frame 3 of 3");
    EXPECT_EQ(source.get_frame(-1, slot.y.data(), slot.u.data(), slot.v.data()),
              kStatusFrameNotDecoded);
    // Never opened, so it holds no frames and even index 0 has to be refused.
    MediaFileSource closed;
    EXPECT_EQ(closed.get_frame(0, slot.y.data(), slot.u.data(), slot.v.data()),
              kStatusFrameNotDecoded);
}

// A range with an end lets the open stop reading once it has the last frame
// the range needs: the pictures read (counted by the progress calls) stay a
// few beyond it, the count is a lower bound, and the frames delivered equal
// those of a full open, also where pulldown weaves frames from two pictures.
TEST_F(MediaFileSourceTest, AnOpenWithALastFrameReadsOnlyThatFar) {
    MediaRecipe plain;
    plain.frames = 240;
    MediaRecipe pulled_down = plain;
    pulled_down.codec = "mpeg2video";
    pulled_down.container = "mpeg2video";
    pulled_down.rate_num = 24000;
    pulled_down.rate_den = 1001;
    pulled_down.interlaced_coding = true;
    const std::string files[] = {fixture("long.mkv", plain), fixture("film.m2v", pulled_down)};
    std::vector<std::uint8_t> film = testing::read_file_bytes(files[1]);
    ASSERT_EQ(testing::set_display_flags(film, testing::three_two_pulldown(), 4), 240);
    // Overwrites film.m2v in place before either source opens it; both have to see the same flags
    // for their frames to be comparable.
    ASSERT_TRUE(testing::write_bytes(files[1], film));
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        MediaFileSource full;
        ASSERT_EQ(full.open(path), kStatusOk) << full.error_text();
        EXPECT_FALSE(full.info().frame_count_is_lower_bound);
        MediaFileSource partial;
        int pictures_read = 0;
        // No quit signal, last frame 10, and a callback given the number of pictures read so far.
        // Counting from 0, a last frame of 10 asks for 11 frames.
        partial.set_open_options({nullptr, 10, [&](int n) { pictures_read = n; }});
        ASSERT_EQ(partial.open(path), kStatusOk) << partial.error_text();
        // Eleven pictures give frames 0 to 10 of the plain file, so 13 allows two of read-ahead.
        // The pulled-down film needs fewer: nine pictures already hold the 22 fields of eleven
        // frames.
        EXPECT_LE(pictures_read, 13);
        EXPECT_TRUE(partial.info().frame_count_is_lower_bound);
        EXPECT_GE(partial.info().source_frame_count, 11);
        // Falling below the full count proves that the open stopped early and did not merely set
        // the flag.
        EXPECT_LT(partial.info().source_frame_count, full.info().source_frame_count);
        EXPECT_EQ(partial.info().frame_rate_num, full.info().frame_rate_num);
        const auto expected = read_frames(full, 0, 11);
        const auto got = read_frames(partial, 0, 11);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_TRUE(got[i] == expected[i]) << "frame " << i;
        }
    }
}

// A quit raised while the file is scanned ends the open at the next picture.
TEST_F(MediaFileSourceTest, AQuitEndsTheScanAtOnce) {
    MediaRecipe media_recipe;
    media_recipe.frames = 120;
    const std::string path = fixture("long.mkv", media_recipe);
    QuitSignal quit;
    int pictures_read = 0;
    MediaFileSource source;
    // The callback raises the signal from inside the scan, at the 20th of 120 pictures. It
    // captures by reference, so quit and pictures_read have to outlive the open.
    source.set_open_options({&quit, -1, [&](int n) {
                                 pictures_read = n;
                                 if (n == 20) quit.raise();
                             }});
    EXPECT_EQ(source.open(path), kStatusQuitRequested);
    // Still 20: a further picture would have called back with 21.
    EXPECT_EQ(pictures_read, 20);
    // Raised before the open: nothing is scanned.
    MediaFileSource late;
    // The same signal is used again without being lowered, so this open starts with the quit
    // already raised.
    late.set_open_options({&quit, -1, [&](int n) { pictures_read = n; }});
    // Cleared because the first open left 20 here; only then does 0 prove that the callback was
    // not called.
    pictures_read = 0;
    EXPECT_EQ(late.open(path), kStatusQuitRequested);
    EXPECT_EQ(pictures_read, 0);
}

}  // namespace
}  // namespace vomex
