// .d2v projects read natively: projects written from what FFmpeg's libraries
// report about MPEG files (and one written by hand, as a Windows machine
// would have it) deliver the frames each field operation defines, equal to
// the reference decode byte for byte; broken projects and missing files are
// refused with the line or the file named.
#include "input/d2v_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "source_frames.h"
#include "support/d2v_writer.h"
#include "support/media_damage.h"
#include "support/media_fixtures.h"
#include "support/reference_decoders.h"
#include "support/reference_frames.h"

namespace vomex {
namespace {

using testing::D2vWriting;
using testing::MediaRecipe;
using testing::RawFrame;
using testing::read_frames;
using testing::SlotFrame;

constexpr int kPictures = 40;

class D2vSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_d2v_XXXXXX";
        dir_ = ::mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // An MPEG-2 program stream as a DVD holds it (or another container);
    // `flags` rewrite the pictures' display (a 29.97 sequence when they
    // repeat fields).
    std::string dvd_stream(const std::string& name,
                           const std::vector<testing::DisplayFlags>& flags = {},
                           const std::string& container = "vob") {
        MediaRecipe media_recipe;
        media_recipe.codec = "mpeg2video";
        media_recipe.container = "mpeg2video";
        media_recipe.interlaced_coding = true;
        media_recipe.frames = kPictures;
        const bool film = !flags.empty();
        if (film) {
            media_recipe.rate_num = 24000;
            media_recipe.rate_den = 1001;
        }
        EXPECT_TRUE(testing::write_media_fixture(path(name + ".m2v"), media_recipe));
        std::vector<std::uint8_t> stream = testing::read_file_bytes(path(name + ".m2v"));
        if (film) {
            EXPECT_EQ(testing::set_display_flags(stream, flags, 4), kPictures);
        }
        EXPECT_TRUE(testing::write_bytes(path(name + ".m2v"), stream));
        const std::string muxed = path(name + (container == "vob" ? ".mpg" : ".ts"));
        EXPECT_TRUE(testing::remux(path(name + ".m2v"), muxed, container));
        return muxed;
    }

    std::string write_project(const std::string& name, const std::vector<std::string>& files,
                              const D2vWriting& writing) {
        const std::string text = testing::index_as_d2v(files, writing);
        EXPECT_FALSE(text.empty());
        std::ofstream(path(name)) << text;
        return path(name);
    }

    std::string dir_;
};

TEST_F(D2vSourceTest, HonouredPulldownEqualsTheRepeatfieldsFilter) {
    // The 3:2 pattern, and one with field order surprises that the filter
    // recovers from in its own way.
    const std::vector<testing::DisplayFlags> irregular = {
        {true, true, true},   {true, false, true}, {false, false, true}, {false, true, true},
        {false, false, true}, {true, true, true},  {false, true, true}};
    for (const auto& [name, flags] :
         {std::pair{"film", testing::three_two_pulldown()}, std::pair{"irregular", irregular}}) {
        SCOPED_TRACE(name);
        const std::string stream = dvd_stream(name, flags);
        D2vWriting writing;
        writing.frame_rate_num = 30000;
        writing.frame_rate_den = 1001;
        D2vSource source;
        ASSERT_EQ(source.open(write_project(std::string(name) + ".d2v", {stream}, writing)),
                  kStatusOk)
            << source.error_text();
        const std::vector<RawFrame> expected =
            testing::decode_through_filters(stream, "repeatfields");
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(source.info().source_frame_count, static_cast<int>(expected.size()));
        EXPECT_EQ(source.info().frame_rate_num, 30000);
        EXPECT_EQ(source.info().frame_rate_den, 1001);
        EXPECT_EQ(source.info().interlace, SourceInterlace::top_field_first);
        const std::vector<RawFrame> frames =
            read_frames(source, 0, source.info().source_frame_count);
        EXPECT_TRUE(frames == expected);
        // A second pass reads the same frames again.
        EXPECT_TRUE(read_frames(source, 0, source.info().source_frame_count) == expected);
    }
}

TEST_F(D2vSourceTest, ATransportStreamFoundByItsVideoPid) {
    const std::string stream = dvd_stream("broadcast", testing::three_two_pulldown(), "mpegts");
    D2vWriting writing;
    writing.stream_type = 2;
    writing.frame_rate_num = 30000;
    writing.frame_rate_den = 1001;
    const std::string project = write_project("broadcast.d2v", {stream}, writing);
    const std::vector<std::uint8_t> text = testing::read_file_bytes(project);
    ASSERT_NE(std::string(text.begin(), text.end()).find("MPEG2_Transport_PID="),
              std::string::npos);
    D2vSource source;
    ASSERT_EQ(source.open(project), kStatusOk) << source.error_text();
    const std::vector<RawFrame> expected = testing::decode_through_filters(stream, "repeatfields");
    ASSERT_EQ(source.info().source_frame_count, static_cast<int>(expected.size()));
    EXPECT_TRUE(read_frames(source, 0, source.info().source_frame_count) == expected);
}

TEST_F(D2vSourceTest, ForcedFilmAndIgnoredPulldownGiveTheCodedPictures) {
    const std::string stream = dvd_stream("film", testing::three_two_pulldown());
    const std::vector<RawFrame> pictures = testing::decode_through_filters(stream, "");
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(kPictures));
    for (const auto& [operation, rate_num, rate_den] :
         {std::tuple{1, 24000, 1001}, std::tuple{2, 30000, 1001}}) {
        SCOPED_TRACE(operation);
        D2vWriting writing;
        writing.field_operation = operation;
        writing.frame_rate_num = rate_num;
        writing.frame_rate_den = rate_den;
        D2vSource source;
        ASSERT_EQ(source.open(write_project("film.d2v", {stream}, writing)), kStatusOk)
            << source.error_text();
        EXPECT_EQ(source.info().frame_rate_num, rate_num);
        EXPECT_EQ(source.info().frame_rate_den, rate_den);
        ASSERT_EQ(source.info().source_frame_count, kPictures);
        EXPECT_TRUE(read_frames(source, 0, kPictures) == pictures);
    }
}

TEST_F(D2vSourceTest, FilesInARowFoundBesideAProjectFromWindows) {
    // The title split in two VOB files at a pack boundary inside a picture,
    // indexed as DGIndex does on Windows, then moved to another machine.
    const std::string stream = dvd_stream("title");
    const std::vector<std::uint8_t> bytes = testing::read_file_bytes(stream);
    const std::size_t split = bytes.size() / 2 / 2048 * 2048;
    std::filesystem::create_directories(path("dvd"));
    ASSERT_TRUE(testing::write_bytes(path("dvd/VTS_01_1.VOB"),
                                     {bytes.begin(), bytes.begin() + static_cast<long>(split)}));
    ASSERT_TRUE(testing::write_bytes(path("dvd/VTS_01_2.VOB"),
                                     {bytes.begin() + static_cast<long>(split), bytes.end()}));
    D2vWriting writing;
    writing.crlf = true;
    writing.listed_names = {"E:\\RIPS\\TITLE\\VIDEO_TS\\VTS_01_1.VOB",
                            "E:\\RIPS\\TITLE\\VIDEO_TS\\VTS_01_2.VOB"};
    const std::string text =
        testing::index_as_d2v({path("dvd/VTS_01_1.VOB"), path("dvd/VTS_01_2.VOB")}, writing);
    ASSERT_NE(text.find("\r\n900 5 1 "), std::string::npos) << "no index line in the second file";
    std::ofstream(path("dvd/title.d2v")) << text;

    D2vSource source;
    ASSERT_EQ(source.open(path("dvd/title.d2v")), kStatusOk) << source.error_text();
    ASSERT_EQ(source.info().source_frame_count, kPictures);
    const std::vector<RawFrame> pictures = testing::decode_through_filters(stream, "");
    EXPECT_TRUE(read_frames(source, 0, kPictures) == pictures);
    // Going back and far ahead starts again at an index line.
    EXPECT_TRUE(read_frames(source, 30, 2) ==
                std::vector<RawFrame>(pictures.begin() + 30, pictures.begin() + 32));
    EXPECT_TRUE(read_frames(source, 3, 1) ==
                std::vector<RawFrame>(pictures.begin() + 3, pictures.begin() + 4));
    EXPECT_TRUE(read_frames(source, 38, 2) ==
                std::vector<RawFrame>(pictures.begin() + 38, pictures.end()));
}

TEST_F(D2vSourceTest, AHandWrittenProjectWithWindowsPaths) {
    // One group of I and P pictures in an elementary stream: its sequence
    // header is byte 0, and every picture is progressive (flags d0, e0).
    MediaRecipe media_recipe;
    media_recipe.codec = "mpeg2video";
    media_recipe.container = "mpeg2video";
    media_recipe.frames = 8;
    media_recipe.gop = 8;
    media_recipe.b_frames = 0;
    ASSERT_TRUE(testing::write_media_fixture(path("clip.m2v"), media_recipe));
    const std::string project =
        "DGIndexProjectFile16\r\n1\r\nC:\\Users\\me\\Videos\\clip.m2v\r\n\r\n"
        "Stream_Type=0\r\nMPEG_Type=2\r\niDCT_Algorithm=5\r\nYUVRGB_Scale=1\r\n"
        "Luminance_Filter=0,0\r\nClipping=0,0,0,0\r\nAspect_Ratio=4:3\r\nPicture_Size=352x288\r\n"
        "Field_Operation=0\r\nFrame_Rate=25000 (25/1)\r\nLocation=0,0,0,7\r\n\r\n"
        "d00 5 0 0 0 0 0 d0 e0 e0 e0 e0 e0 e0 e0 ff\r\n\r\nFINISHED 100.00% VIDEO\r\n";
    std::ofstream(path("clip.d2v")) << project;
    D2vSource source;
    ASSERT_EQ(source.open(path("clip.d2v")), kStatusOk) << source.error_text();
    ASSERT_EQ(source.info().source_frame_count, 8);
    EXPECT_EQ(source.info().interlace, SourceInterlace::progressive);
    // 4:3 shown by 352x288 samples.
    EXPECT_EQ(source.info().sample_aspect_num, 12);
    EXPECT_EQ(source.info().sample_aspect_den, 11);
    EXPECT_TRUE(read_frames(source, 0, 8) == testing::decode_through_filters(path("clip.m2v"), ""));
}

TEST_F(D2vSourceTest, TheCropIsApplied) {
    const std::string stream = dvd_stream("title");
    D2vWriting writing;
    writing.crop_left = 16;
    writing.crop_right = 32;
    writing.crop_top = 8;
    writing.crop_bottom = 24;
    D2vSource source;
    ASSERT_EQ(source.open(write_project("crop.d2v", {stream}, writing)), kStatusOk)
        << source.error_text();
    ASSERT_EQ(source.info().width, 304);
    ASSERT_EQ(source.info().height, 256);
    // The project's 4:3 is of the whole 352x288 picture, before the crop.
    EXPECT_EQ(source.info().sample_aspect_num, 12);
    EXPECT_EQ(source.info().sample_aspect_den, 11);
    const std::vector<RawFrame> pictures =
        testing::decode_through_filters(stream, "crop=304:256:16:8");
    EXPECT_TRUE(read_frames(source, 0, kPictures) == pictures);
}

TEST_F(D2vSourceTest, AnOpenFirstGroupShowsItsIPictureForTheBPicturesBeforeIt) {
    // The stream from its second group on: that group's first B pictures
    // refer to a picture the files no longer hold. The project keeps them.
    const std::string stream = dvd_stream("title");
    D2vWriting elementary;
    elementary.stream_type = 0;
    const std::string full = testing::index_as_d2v({path("title.m2v")}, elementary);
    std::istringstream lines(full);
    std::string text;
    std::string line;
    std::vector<std::string> index;
    while (std::getline(lines, line)) {
        if (line.rfind("900 ", 0) == 0) {
            index.push_back(line);
        } else if (index.empty()) {
            text += line + "\n";
        }
    }
    ASSERT_GE(index.size(), 3u);
    std::istringstream second(index[1]);
    std::string info, matrix, file;
    long long cut = 0;
    second >> info >> matrix >> file >> cut;
    const std::vector<std::uint8_t> bytes = testing::read_file_bytes(path("title.m2v"));
    ASSERT_TRUE(testing::write_bytes(path("cut.m2v"), {bytes.begin() + cut, bytes.end()}));
    text.replace(text.find(path("title.m2v")), path("title.m2v").size(), path("cut.m2v"));
    int leading = 0;
    for (std::size_t i = 1; i < index.size(); ++i) {
        std::istringstream fields(index[i]);
        std::string rest;
        long long position = 0;
        fields >> info >> matrix >> file >> position;
        std::getline(fields, rest);
        text +=
            info + " " + matrix + " " + file + " " + std::to_string(position - cut) + rest + "\n";
        // The B pictures' flags before the I picture's, after skip, vob and cell.
        if (i == 1) leading = static_cast<int>((rest.find(" 9") - 6) / 3);
    }
    ASSERT_EQ(leading, 2);
    std::ofstream(path("cut.d2v")) << text;

    D2vSource source;
    ASSERT_EQ(source.open(path("cut.d2v")), kStatusOk) << source.error_text();
    const int count = source.info().source_frame_count;
    const std::vector<RawFrame> all = testing::decode_through_filters(path("title.m2v"), "");
    const int first = kPictures - count;  // display index of the cut's first picture
    const std::vector<RawFrame> frames = read_frames(source, 0, count);
    for (int n = 0; n < count; ++n) {
        const int shown = n < leading ? first + leading : first + n;
        EXPECT_TRUE(frames[static_cast<std::size_t>(n)] == all[static_cast<std::size_t>(shown)])
            << n;
    }
}

TEST_F(D2vSourceTest, ProjectsThatCannotBeReadAreRefusedWithTheirReason) {
    const std::string stream = dvd_stream("title");
    const std::string good = testing::index_as_d2v({stream}, {});
    const auto variant = [&](const std::string& name, const std::string& from,
                             const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        std::ofstream(path(name)) << text;
        return path(name);
    };
    struct Case {
        std::string project;
        int status;
        std::string detail;
    };
    const Case cases[] = {
        {path("none.d2v"), kStatusD2vCantOpen, "none.d2v"},
        {variant("missing.d2v", stream, "D:\\VIDEO_TS\\VTS_09_1.VOB"), kStatusD2vCantOpen,
         "missing VTS_09_1.VOB (listed as D:\\VIDEO_TS\\VTS_09_1.VOB)"},
        {variant("version.d2v", "ProjectFile16", "ProjectFile15"), kStatusD2vCantOpen,
         "line 1: project version '15'"},
        {variant("field.d2v", "Field_Operation=0", "Field_Operation=7"), kStatusD2vCantOpen,
         "line 13: Field_Operation: '7'"},
        {variant("zero.d2v", "Picture_Size=352x288", "Picture_Size=0x288"), kStatusD2vNoVideo,
         "picture size 0x288"},
        {variant("rate.d2v", "Frame_Rate=25000 (25/1)", "Frame_Rate=0 (0/1)"), kStatusD2vNoVideo,
         "frame rate 0/1"},
        {variant("large.d2v", "Picture_Size=352x288", "Picture_Size=1920x1088"),
         kStatusHeightTooLarge, "1920x1088"},
        {variant("size.d2v", "Picture_Size=352x288", "Picture_Size=352x240"), kStatusD2vCantOpen,
         "the files hold 352x288 pictures, the project 352x240"},
        {variant("luma.d2v", "Luminance_Filter=0,0", "Luminance_Filter=10,2"), kStatusD2vCantOpen,
         "Luminance_Filter"},
        {variant("control.d2v", stream, "\x1b[2Jname.vob"), kStatusD2vCantOpen,
         "missing ?[2Jname.vob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project);
        D2vSource source;
        EXPECT_EQ(source.open(c.project), c.status) << source.error_text();
        EXPECT_NE(std::string(source.error_text()).find(c.detail), std::string::npos)
            << source.error_text();
    }
}

TEST_F(D2vSourceTest, FilesThatDoNotMatchTheIndexAreReportedFrameByFrame) {
    // A project whose second line calls its first P picture a B picture:
    // the files hold another picture type there.
    const std::string stream = dvd_stream("title");
    std::string text = testing::index_as_d2v({stream}, {});
    const std::size_t second = text.find("900 ", text.find("900 ") + 1);
    const std::size_t p_flag = text.find(" a", second);
    ASSERT_NE(p_flag, std::string::npos);
    text[p_flag + 1] = 'b';
    std::ofstream(path("wrong.d2v")) << text;
    D2vSource source;
    ASSERT_EQ(source.open(path("wrong.d2v")), kStatusOk) << source.error_text();
    SlotFrame slot(source.info().width, source.info().height);
    int failures = 0;
    for (int n = 0; n < source.info().source_frame_count; ++n) {
        if (source.get_frame(n, slot.y.data(), slot.u.data(), slot.v.data()) != kStatusOk) {
            ++failures;
            EXPECT_NE(std::string(source.error_text()).find("do not match the project"),
                      std::string::npos)
                << source.error_text();
        }
    }
    EXPECT_GT(failures, 0);
}

TEST_F(D2vSourceTest, DamageInTheFilesFailsTheFramesOfThePicturesItTouches) {
    // The project indexes the files whole; then the P picture shown 15th,
    // coded 13th, is damaged. Every frame that shows it, or a picture
    // predicted from it (B pictures 13 and 14 before it, everything up to the
    // next I picture at 24 and the B pictures before that), fails, the first
    // one naming the damage; every other frame is delivered as the reference
    // decodes it. A stream packet cut or broken fails the picture the demuxer
    // completes with it: B picture 11, coded just before, which nothing is
    // predicted from. A cut file fails every frame whose picture is cut off
    // or lost (all from 11 on but I picture 12, coded whole before them).
    constexpr int kDamagedPacket = 13;
    struct Case {
        const char* container;
        testing::MediaDamage damage;
        int first_failed;
        int failed;
        const char* reason;
    };
    using testing::MediaDamage;
    const char* predicted = "damaged picture at frame 13: predicted from damaged picture 15";
    const Case cases[] = {
        {"vob", MediaDamage::flipped_run, 13, 11, predicted},
        {"vob", MediaDamage::truncated_tail, 11, kPictures - 12,
         "damaged picture at frame 11: the files end inside a packet at byte "},
        {"vob", MediaDamage::corrupt_packet, 13, 11, predicted},
        {"mpegts", MediaDamage::flipped_run, 13, 11, predicted},
        {"mpegts", MediaDamage::truncated_tail, 13, kPictures - 13,
         "frame 13: picture 13 is not in the files: they end before it"},
        {"mpegts", MediaDamage::corrupt_packet, 11, 1,
         "damaged picture at frame 11: damaged packet at byte "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.container) + ", " + testing::media_damage_name(c.damage));
        const std::string stream = dvd_stream("title", {}, c.container);
        D2vWriting writing;
        writing.stream_type = std::string(c.container) == "vob" ? 1 : 2;
        const std::string project = write_project("title.d2v", {stream}, writing);
        const std::vector<RawFrame> reference = testing::decode_through_filters(stream, "");
        ASSERT_TRUE(testing::damage_media_file(stream, c.damage, kDamagedPacket));
        D2vSource source;
        ASSERT_EQ(source.open(project), kStatusOk) << source.error_text();
        SlotFrame slot(source.info().width, source.info().height);
        int first_failed = -1;
        int failed = 0;
        std::string reason;
        for (int n = 0; n < source.info().source_frame_count; ++n) {
            if (source.get_frame(n, slot.y.data(), slot.u.data(), slot.v.data()) != kStatusOk) {
                if (first_failed < 0) {
                    first_failed = n;
                    reason = source.error_text();
                }
                ++failed;
            } else {
                EXPECT_TRUE(slot.raw() == reference[static_cast<std::size_t>(n)]) << n;
            }
        }
        EXPECT_EQ(first_failed, c.first_failed);
        EXPECT_EQ(failed, c.failed);
        EXPECT_TRUE(reason.starts_with(c.reason)) << reason;
    }
}

}  // namespace
}  // namespace vomex
