#include "config/log_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vomex {
namespace {

constexpr CpuFeatures kSse2{CpuFeature::mmx, CpuFeature::sse2};
constexpr CpuFeatures kSse3{CpuFeature::mmx, CpuFeature::sse2, CpuFeature::sse3};

namespace fs = std::filesystem;

// Runs `write` on a fresh log file and returns what it wrote.
std::string logged(const std::function<void(LogFile&)>& write) {
    std::string pattern = (fs::temp_directory_path() / "vomex_report_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return "<no temporary directory>";
    const fs::path path = fs::path(pattern) / "job.log";
    LogFile log;
    if (!open_log_file(log, path.string())) return "<log not opened>";
    write(log);
    close_log_file(log);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    fs::remove_all(pattern);
    return text.str();
}

std::string lines(const std::vector<std::string>& all) {
    std::string text;
    for (const std::string& line : all) text += line + "\n";
    return text;
}

// A label padded with blanks so that its value starts in column `column`.
std::string at(int column, std::string label, const std::string& value) {
    label.resize(column - 1, ' ');
    return label + value;
}
std::string at23(const std::string& label, const std::string& value) {
    return at(23, label, value);
}

// A box: empty line, dashes as long as the title, title, dashes, empty line;
// dashes and title indented by 14 blanks.
std::vector<std::string> box(const std::string& title) {
    const std::string indent(14, ' ');
    const std::string dashes = indent + std::string(title.size(), '-');
    return {"", dashes, indent + title, dashes, ""};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A two-pass job on a 500-frame PAL source with the default coding tools.
EncoderSettings two_pass_job() {
    EncoderSettings s;
    s.input_path = "Clips/Clip.avs";
    s.output_path = "Out.m2v";
    s.pass_count = 2;
    s.bitrate = 6'000'000;
    s.max_bitrate = 8'000'000;
    s.source_frame_count = 500;
    s.start_frame = 0;
    s.end_frame = 499;
    s.frame_count = 500;
    s.width = 720;
    s.height = 576;
    s.frame_rate = 25.0;
    return s;
}

TEST(LogReport, BannerBox) {
    EXPECT_EQ(logged(write_banner), lines(box("| Vomex - MPEG2 encoder - rel. 0.17.0.0 |")));
}

TEST(LogReport, PassHeadings) {
    const struct {
        LogHeading heading;
        const char* title;
    } cases[] = {
        {LogHeading::pass1, "| encoding - pass 1 |"},
        {LogHeading::intermediate, "| encoding - intermediate pass |"},
        {LogHeading::pass2, "| encoding - pass 2 |"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logged([&](LogFile& log) { write_pass_heading(log, c.heading); }),
                  lines(box(c.title)))
            << c.title;
    }
}

TEST(LogReport, SettingsBlockOfATwoPassJob) {
    const EncoderSettings s = two_pass_job();
    const std::string expected = lines(
        std::vector<std::string>{at23("input:", "Clips/Clip.avs"), at23("output:", "Out.m2v")} +
        box("| encoder settings |") +
        std::vector<std::string>{
            at23("profile:", "NORMAL"),
            at23("frames:", "       0     499"),
            at23("framerate:", "   25.00"),
            at23("aspect ratio:", "16:9"),
            at23("bitrate Kb/s:", "    6000"),  // 6000 in columns 23 ... 30
            at23("max. bitrate Kb/s:", "    8000"),
            at23("closed gops:", "no"),
            at23("VBV check:", "yes"),
            at23("scene change det.:", "yes"),
            at23("interlaced:", "no"),
            at23("goplen,B-pic:", "AUTO"),
            at23("dc_precision:", "       9"),
            at23("scan method:", "ZIGZAG"),
            at23("bias:", "       0"),
            at23("chapter frames:", "       0"),
            at23("time code:", "       0       0       0       0"),
            at23("CPU:", "SSE2"),
            at23("matrix:", "MPEG"),
        });
    EXPECT_EQ(logged([&](LogFile& log) { write_settings_block(log, s, kSse2); }), expected);
}

// A -dvd job with -fit: where the aspect came from, the target and the size
// the bitrate was chosen for, each beside the value it explains.
TEST(LogReport, SettingsBlockOfADvdJob) {
    EncoderSettings s = two_pass_job();
    s.aspect_ratio_code = 2;
    s.aspect_origin = AspectOrigin::source;
    s.target_text = "DVD PAL, 720x576 4:3 from 640x480 (scaled), progressive";
    s.fit_bytes = 4'300'000'000;
    s.audio_kbps = 448;
    const std::string log = logged([&](LogFile& log) { write_settings_block(log, s, kSse2); });
    const std::string aspect = at23("aspect ratio:", "4:3 (from the source)") + "\n" +
                               at23("target:", s.target_text) + "\n";
    EXPECT_NE(log.find(aspect), std::string::npos) << log;
    const std::string fit = at23("bitrate Kb/s:", "    6000") + "\n" +
                            at23("fit to size:", "4300000000 bytes with 448 kbit/s of audio") +
                            "\n";
    EXPECT_NE(log.find(fit), std::string::npos) << log;
}

TEST(LogReport, SettingsBlockOfAConstantQuantizerJob) {
    EncoderSettings s = two_pass_job();
    s.pass_count = 1;
    s.cq_mode = true;
    s.cq_quant = 4.5f;
    s.vbv_check = false;
    s.profile = 0;
    s.start_frame = 100;
    s.end_frame = 199;
    s.frame_rate = 30000.0 / 1001.0;
    s.aspect_ratio_code = 2;
    s.closed_gops = true;
    s.scene_change_detection = false;
    s.interlaced = true;
    s.field_order = FieldOrder::bottom;
    s.gop_auto = false;
    s.gop_length = 12;
    s.b_frames = 2;
    s.dc_precision_code = 3;
    s.alternate_scan = true;
    s.bias = 40;
    s.chapter_count = 5;
    s.timecode_start = {1, 2, 3, 4};
    s.matrix_code = 12;
    const std::string expected = lines(
        std::vector<std::string>{at23("input:", "Clips/Clip.avs"), at23("output:", "Out.m2v")} +
        box("| encoder settings |") +
        std::vector<std::string>{
            // No profile line for profile 0, no matrix line for entry 12.
            at23("frames:", "     100     199"),
            at23("framerate:", "   29.97"),
            at23("aspect ratio:", "4:3"),
            "bitrate:              NA",
            "max. bitrate:         NA",
            at23("pass:", "       1 (Constant Quant)"),
            at23("constant Q:", "   4.500"),
            at23("closed gops:", "yes"),
            at23("VBV check:", "no"),
            at23("scene change det.:", "no"),
            at23("interlaced:", "yes, BFF"),
            at23("goplen,B-pic:", "      12       2"),
            at23("dc_precision:", "      11 <--- NOT DVD COMPLIANT"),
            at23("scan method:", "ALTERNATE"),
            at23("bias:", "      40"),
            at23("chapter frames:", "       5"),
            at23("time code:", "       1       2       3       4"),
            at23("CPU:", "SSE3"),
        });
    EXPECT_EQ(logged([&](LogFile& log) { write_settings_block(log, s, kSse3); }), expected);
}

// Single settings that change single lines.
TEST(LogReport, SettingsBlockVariants) {
    const struct {
        const char* what;
        std::function<void(EncoderSettings&)> change;
        CpuFeatures cpu;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"maximum-bitrate mode",
         [](EncoderSettings& s) {
             s.pass_count = 1;
             s.cq_mbr_mode = true;
             s.cq_mbr_quant = 5.0f;
             s.cq_quant = 3.0f;
         },
         kSse2,
         {"bitrate:              NA", at23("max. bitrate Kb/s:", "    8000"),
          at23("pass:", "       1 (Constant Quant)"), at23("constant Q:", "   5.000")},
         {"max. bitrate:         NA"}},
        {"short job fallen back to one pass",
         [](EncoderSettings& s) { s.pass_count = 1; },
         kSse2,
         {"bitrate:              NA", at23("max. bitrate Kb/s:", "    8000"),
          at23("pass:", "       1 (Constant Quant)")},
         {"constant Q:"}},
        {"fast profile",
         [](EncoderSettings& s) { s.profile = 1; },
         kSse2,
         {at23("profile:", "FAST")},
         {"quality tools:"}},
        {"quality tools",
         [](EncoderSettings& s) { s.quality_tools = true; },
         kSse2,
         {at23("profile:", "NORMAL"), at23("quality tools:", "yes (-hq)")},
         {}},
        {"good profile shows as normal",
         [](EncoderSettings& s) { s.profile = 3; },
         kSse2,
         {at23("profile:", "NORMAL")},
         {}},
        {"best profile",
         [](EncoderSettings& s) { s.profile = 4; },
         kSse2,
         {at23("profile:", "BEST")},
         {}},
        {"square samples",
         [](EncoderSettings& s) { s.aspect_ratio_code = 1; },
         kSse2,
         {at23("aspect ratio:", "1:1")},
         {}},
        {"2.21:1",
         [](EncoderSettings& s) { s.aspect_ratio_code = 4; },
         kSse2,
         {at23("aspect ratio:", "2.21:1")},
         {}},
        {"top field first",
         [](EncoderSettings& s) { s.interlaced = true; },
         kSse2,
         {at23("interlaced:", "yes, TFF")},
         {"pulldown:"}},
        {"film with pulldown",
         [](EncoderSettings& s) { s.pulldown = true; },
         kSse2,
         {at23("interlaced:", "no"), at23("pulldown:", "3:2, displayed at 29.97 fps")},
         {}},
        {"10-bit dc precision has no note",
         [](EncoderSettings& s) { s.dc_precision_code = 2; },
         kSse2,
         {at23("dc_precision:", "      10")},
         {"NOT DVD COMPLIANT"}},
        {"custom matrix",
         [](EncoderSettings& s) { s.matrix_code = 0; },
         kSse2,
         {at23("matrix:", "CUSTOM")},
         {}},
        {"last named matrix",
         [](EncoderSettings& s) { s.matrix_code = 11; },
         kSse2,
         {at23("matrix:", "ORUMAT7")},
         {}},
        {"64-bit path", [](EncoderSettings&) {}, {CpuFeature::mmx}, {at23("CPU:", "MMX/ISSE")}, {}},
        {"time code too wide",
         [](EncoderSettings& s) {
             s.timecode_start = {123456789, -1, 0, 0};
         },
         kSse2,
         {at23("time code:", "********      -1       0       0")},
         {}},
    };
    for (const auto& c : cases) {
        EncoderSettings s = two_pass_job();
        c.change(s);
        const std::string text = logged([&](LogFile& log) { write_settings_block(log, s, c.cpu); });
        for (const std::string& line : c.present)
            EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << c.what << ": " << line;
        for (const std::string& part : c.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << c.what << ": " << part;
    }
}

TEST(LogReport, SourceBlock) {
    const std::string expected = lines(box("|  source   stats  |") +
                                       std::vector<std::string>{
                                           at(33, "nr. of frames in source:", "     500"),
                                           at(34, "width*height:", "720*576"),  // columns 34 ... 40
                                           at(33, "fps:", "   25.00"),
                                           at(33, "nr. of frames to encode:", "     500"),
                                           at(33, "frames to encode:", "       0 -      499"),
                                       });
    EXPECT_EQ(logged([](LogFile& log) { write_source_block(log, two_pass_job()); }), expected);
}

TEST(LogReport, SmallPictureSizeIsRightAligned) {
    EncoderSettings s = two_pass_job();
    s.width = 64;
    s.height = 48;
    EXPECT_NE(logged([&](LogFile& log) {
                  write_source_block(log, s);
              }).find("\n" + at(34, "width*height:", " 64* 48") + "\n"),
              std::string::npos);
}

TEST(LogReport, HeaderHasItsBlocksInOrder) {
    const std::string text =
        logged([](LogFile& log) { write_log_header(log, two_pass_job(), kSse2); });
    // The log text of a job starts with the banner's empty line.
    EXPECT_EQ(text.substr(0, 2), "\n ");
    std::size_t position = 0;
    for (const char* part :
         {"| Vomex - MPEG2 encoder - rel. 0.17.0.0 |", "\ninput:", "| encoder settings |",
          "\nmatrix:", "|  source   stats  |", "\nframes to encode:", "| encoding - pass 1 |"}) {
        const std::size_t found = text.find(part, position);
        ASSERT_NE(found, std::string::npos) << part;
        position = found;
    }
    // It ends with the pass-1 box, trailing empty line included.
    const std::string heading = lines(box("| encoding - pass 1 |"));
    ASSERT_GE(text.size(), heading.size());
    EXPECT_EQ(text.substr(text.size() - heading.size()), heading);
}

TEST(LogReport, FrameErrorLinesNameTheSource) {
    EXPECT_EQ(logged([](LogFile& log) {
                  write_frame_error(log, 1, InputKind::avs, 1234);
                  write_frame_error(log, 2, InputKind::avs, 0);
                  write_frame_error(log, 1, InputKind::y4m, 7);
                  write_frame_error(log, 2, InputKind::d2v, 99999999);
                  write_frame_error(log, 1, InputKind::media_file, 3);
              }),
              " pass 1, Avisynth error in frame        1234\n"
              " pass 2, Avisynth error in frame           0\n"
              " pass 1, YUV4MPEG2 error in frame           7\n"
              " pass 2, d2v error in frame    99999999\n"
              " pass 1, FFmpeg error in frame           3\n");
}

TEST(LogReport, PassResults) {
    EXPECT_EQ(
        logged([](LogFile& log) {
            write_pass_results(log,
                               {.pass_number = 1, .elapsed_seconds = 3725, .average_fps = 12.34});
            write_pass_results(log, {.pass_number = 2, .elapsed_seconds = 42, .average_fps = 9.25});
        }),
        lines({
            at(35, "pass 1 encoding time:", " 1:02:05  (3725 s)"),
            at(35, "average fps:", "    12.3"), at(35, "pass 2 encoding time:", " 0:00:42  (42 s)"),
            at(35, "average fps:", "     9.3"),  // 9.25 is exact: away from zero
        }));
}

TEST(LogReport, IntermediateFigures) {
    EXPECT_EQ(logged([](LogFile& log) {
                  write_intermediate_figures(log, {.bitrate_set = 6'000'000,
                                                   .estimated_length_kb = 14'648,
                                                   .elapsed_seconds = 2.25});
              }),
              lines({
                  at(33, "bitrate set to:", " 6000000 b/s"),
                  at(33, "est. outfile length:", "   14648 kB"),
                  at(33, "intermediate encoding time:", "     2.3 s"),
              }));
}

// Both default matrices as the log prints them: eight rows of eight I4 fields.
std::vector<std::string> default_matrices() {
    return {
        "intra matrix used",
        "   8  16  19  22  26  27  29  34",
        "  16  16  22  24  27  29  34  37",
        "  19  22  26  27  29  34  34  38",
        "  22  22  26  27  29  34  37  40",
        "  22  26  27  29  32  35  40  48",
        "  26  27  29  32  35  40  48  58",
        "  26  27  29  34  38  46  56  69",
        "  27  29  35  38  46  56  69  83",
        "",
        "non-intra matrix used",
        "  16  17  18  19  20  21  22  23",
        "  17  18  19  20  21  22  23  24",
        "  18  19  20  21  22  23  24  25",
        "  19  20  21  22  23  24  26  27",
        "  20  21  22  23  25  26  27  28",
        "  21  22  23  24  26  27  28  30",
        "  22  23  24  26  27  28  30  31",
        "  23  24  25  27  28  30  31  33",
        "",
    };
}

TEST(LogReport, StatisticsBlockWithVbvAndBitrates) {
    const FinalStatistics st{.total_seconds = 7384,
                             .gop_count = 34,
                             .frame_count = 500,
                             .i_frames = 34,
                             .p_frames = 133,
                             .b_frames = 333,
                             .average_quant = 5.0625,
                             .vbv_underflows_detected = 3,
                             .vbv_underflows_fixed = 2,
                             .bitrates = BitrateFigures{2345, 7999, 6001}};
    const std::string expected =
        lines(box("| encoding stats |") +
              std::vector<std::string>{at(35, "total encoding time:", " 2:03:04  (7384 s)"), ""} +
              default_matrices() +
              std::vector<std::string>{
                  at(28, "nr. of gops:", "          34"),
                  at(28, "nr. of frames:", "         500"),
                  at(28, "nr. of I-frames:", "          34"),
                  at(28, "nr. of P-frames:", "         133"),
                  at(28, "nr. of B-frames:", "         333"),
                  "average quant (non linear):       5.063",  // 5.0625 is exact: away from zero
                  at(28, "VBV underflows detected:", "           3"),
                  at(28, "VBV underflows fixed:", "           2"),
                  at(28, "minimum bitrate:", "        2345"),
                  at(28, "maximum bitrate:", "        7999"),
                  at(28, "average bitrate:", "        6001"),
              });
    EXPECT_EQ(logged([&](LogFile& log) { write_statistics_block(log, two_pass_job(), st); }),
              expected);
}

TEST(LogReport, StatisticsBlockWithoutVbvOrBitrates) {
    EncoderSettings s = two_pass_job();
    s.vbv_check = false;
    s.matrix_code = 0;
    s.intra_matrix.fill(255);
    s.non_intra_matrix.fill(2);
    const FinalStatistics st{.total_seconds = 59,
                             .gop_count = 1,
                             .frame_count = 3,
                             .i_frames = 1,
                             .p_frames = 2,
                             .b_frames = 0,
                             .average_quant = 5.0,
                             .vbv_underflows_detected = 7,
                             .vbv_underflows_fixed = 7,
                             .bitrates = std::nullopt};
    std::vector<std::string> matrices = {"intra matrix used"};
    for (int row = 0; row < 8; ++row) matrices.push_back(" 255 255 255 255 255 255 255 255");
    matrices.push_back("");
    matrices.push_back("non-intra matrix used");
    for (int row = 0; row < 8; ++row) matrices.push_back("   2   2   2   2   2   2   2   2");
    matrices.push_back("");
    const std::string expected =
        lines(box("| encoding stats |") +
              std::vector<std::string>{at(35, "total encoding time:", " 0:00:59  (59 s)"), ""} +
              matrices +
              std::vector<std::string>{
                  at(28, "nr. of gops:", "           1"),
                  at(28, "nr. of frames:", "           3"),
                  at(28, "nr. of I-frames:", "           1"),
                  at(28, "nr. of P-frames:", "           2"),
                  at(28, "nr. of B-frames:", "           0"),
                  "average quant (non linear):       5.000",
                  "VBV underflows detected:           disabled",
                  "VBV underflows fixed:              disabled",
              });
    EXPECT_EQ(logged([&](LogFile& log) { write_statistics_block(log, s, st); }), expected);
}

TEST(LogReport, SecondJobAppendsSeparatorThenItsBanner) {
    std::string pattern = (fs::temp_directory_path() / "vomex_report_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string path = (fs::path(pattern) / "Jobs.log").string();
    for (int job = 0; job < 2; ++job) {
        LogFile log;
        ASSERT_TRUE(open_log_file(log, path));
        write_banner(log);
        close_log_file(log);
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    fs::remove_all(pattern);
    const std::vector<std::string> banner = box("| Vomex - MPEG2 encoder - rel. 0.17.0.0 |");
    const std::string rule(50, '=');
    EXPECT_EQ(text.str(), lines(banner + std::vector<std::string>{"", "", rule, rule} + banner));
}

TEST(LogReport, FailedBlockWriteThrows) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    LogFile log{FileHandle(fd), "/dev/full"};
    EXPECT_THROW(write_log_header(log, two_pass_job(), kSse2), EncodeError);
    EXPECT_THROW(write_frame_error(log, 1, InputKind::avs, 5), EncodeError);
}

}  // namespace
}  // namespace vomex
