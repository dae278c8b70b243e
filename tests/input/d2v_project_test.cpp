#include "input/d2v_project.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vomex {
namespace {

// A project as DGIndex writes it on Windows: CR LF line ends, full paths,
// a transport stream with its PIDs, and the closing "FINISHED" line.
const std::string kDgIndexProject =
    "DGIndexProjectFile16\r\n"
    "2\r\n"
    "D:\\DVD\\VIDEO_TS\\VTS_01_1.VOB\r\n"
    "D:\\DVD\\VIDEO_TS\\VTS_01_2.VOB\r\n"
    "\r\n"
    "Stream_Type=2\r\n"
    "MPEG2_Transport_PID=1e0,1c0,1e0\r\n"
    "Transport_Packet_Size=188\r\n"
    "MPEG_Type=2\r\n"
    "iDCT_Algorithm=5\r\n"
    "YUVRGB_Scale=1\r\n"
    "Luminance_Filter=0,0\r\n"
    "Clipping=8,8,0,16\r\n"
    "Aspect_Ratio=16:9\r\n"
    "Picture_Size=704x464\r\n"
    "Field_Operation=1\r\n"
    "Frame_Rate=23976 (24000/1001)\r\n"
    "Location=0,0,1,1fa\r\n"
    "\r\n"
    "d00 5 0 0 0 1 1 f2 f2 d2 f3 f0 e1\r\n"
    "900 5 1 2048 1 1 2 73 70 d3 f2 f0 e2 ff\r\n"
    "\r\n"
    "FINISHED  98.40% FILM\r\n";

TEST(D2vProject, ReadsWhatDgIndexWrites) {
    const D2vParseResult parsed = parse_d2v_project(kDgIndexProject);
    ASSERT_TRUE(parsed.project) << parsed.error_line << ": " << parsed.error;
    const D2vProject& p = *parsed.project;
    EXPECT_EQ(p.files, (std::vector<std::string>{"D:\\DVD\\VIDEO_TS\\VTS_01_1.VOB",
                                                 "D:\\DVD\\VIDEO_TS\\VTS_01_2.VOB"}));
    EXPECT_EQ(p.stream_type, D2vStreamType::transport);
    EXPECT_EQ(p.video_pid, 0x1e0);
    EXPECT_EQ(p.mpeg_type, 2);
    EXPECT_EQ(p.field_operation, FieldOperation::force_film);
    EXPECT_EQ(p.frame_rate_num, 24000);
    EXPECT_EQ(p.frame_rate_den, 1001);
    EXPECT_EQ(p.width, 704);
    EXPECT_EQ(p.height, 464);
    EXPECT_EQ(p.crop.left, 8);
    EXPECT_EQ(p.crop.bottom, 16);
    ASSERT_EQ(p.lines.size(), 2u);
    EXPECT_EQ(p.lines[0].info, 0xd00);
    EXPECT_EQ(p.lines[1].file, 1);
    EXPECT_EQ(p.lines[1].position, 2048);
    EXPECT_EQ(p.lines[1].skip, 1);
    EXPECT_EQ(p.lines[1].first_picture, 6);
    EXPECT_EQ(p.lines[1].picture_count, 6);
    EXPECT_EQ(p.picture_flags.size(), 12u);
    EXPECT_EQ(p.picture_flags[2], 0xd2);
    EXPECT_EQ(p.picture_flags[11], 0xe2);
}

TEST(D2vProject, ReadsWhatD2vWitchWrites) {
    // LF line ends, a rate given as a ratio of 1, no closing line.
    const std::string text =
        "DGIndexProjectFile16\n1\n/media/dvd/VTS_01_1.VOB\n\n"
        "Stream_Type=1\nMPEG_Type=2\niDCT_Algorithm=6\nYUVRGB_Scale=0\nLuminance_Filter=0,0\n"
        "Clipping=0,0,0,0\nAspect_Ratio=4:3\nPicture_Size=720x576\nField_Operation=0\n"
        "Frame_Rate=25000 (25/1)\nLocation=0,0,0,0\n\n"
        "d00 2 0 0 0 0 0 d2 b2 b2 a2 ff\n";
    const D2vParseResult parsed = parse_d2v_project(text);
    ASSERT_TRUE(parsed.project) << parsed.error_line << ": " << parsed.error;
    EXPECT_EQ(parsed.project->frame_rate_num, 25);
    EXPECT_EQ(parsed.project->frame_rate_den, 1);
    EXPECT_EQ(parsed.project->video_pid, -1);
    EXPECT_EQ(parsed.project->picture_flags.size(), 4u);
    EXPECT_EQ(parsed.project->aspect_num, 4);
    EXPECT_EQ(parsed.project->aspect_den, 3);
    // A ratio of no whole numbers leaves the aspect unstated.
    std::string wide = text;
    wide.replace(wide.find("Aspect_Ratio=4:3"), 16, "Aspect_Ratio=2.21:1");
    const D2vParseResult unstated = parse_d2v_project(wide);
    ASSERT_TRUE(unstated.project) << unstated.error;
    EXPECT_EQ(unstated.project->aspect_num, 0);
}

// The project above with its index replaced by `index`.
std::string with_index(const std::string& index) {
    return kDgIndexProject.substr(0, kDgIndexProject.find("d00 5")) + index;
}

// The project above with one line replaced (1-based line number).
std::string with_line(int number, const std::string& replacement) {
    std::string text = kDgIndexProject;
    std::size_t start = 0;
    for (int i = 1; i < number; ++i) start = text.find('\n', start) + 1;
    const std::size_t end = text.find('\n', start);
    return text.replace(start, end - start, replacement);
}

TEST(D2vProject, FaultsNameTheirLine) {
    struct Case {
        std::string text;
        int line;
        const char* error;
    };
    const Case cases[] = {
        {"", 0, "empty file"},
        {with_line(1, "DGIndexProjectFile05\r"), 1, "version '05'"},
        {with_line(1, "DVD2AVIProjectFile\r"), 1, "not a DGIndex project"},
        {with_line(2, "0\r"), 2, "file count '0'"},
        {with_line(2, "3\r"), 5, "empty file name"},
        {with_line(3, "\r"), 3, "empty file name"},
        {with_line(6, "Stream_Type=7\r"), 6, "Stream_Type: '7'"},
        {with_line(6, "Stream_Type=4\r"), 6, "Stream_Type: '4'"},
        {with_line(6, "Stream_Type=-1\r"), 6, "Stream_Type: '-1'"},
        {with_line(6, "Stream_Type\r"), 6, "setting without '='"},
        {with_line(9, "MPEG_Type=4\r"), 9, "MPEG_Type"},
        {with_line(15, "Picture_Size=704\r"), 15, "Picture_Size"},
        {with_line(15, "Picture_Size=70400x480\r"), 15, "Picture_Size"},
        {with_line(13, "Clipping=0,0,2147483647,0\r"), 13, "Clipping"},
        {with_line(16, "Field_Operation=3\r"), 16, "Field_Operation"},
        {with_line(17, "Frame_Rate=fast\r"), 17, "Frame_Rate"},
        {with_line(17, "Frame_Rate=29970 (30000/1001\r"), 17, "Frame_Rate"},
        {with_line(17, "Comment=no rate\r"), 19, "missing setting Frame_Rate"},
        {with_line(20, "d00 5 0 0 0 1\r"), 20, "fewer than 8 fields"},
        {with_line(20, "d00 5 0 x 0 1 1 92\r"), 20, "not a number"},
        {with_line(20, "d00 5 2 0 0 1 1 92\r"), 20, "file 2 is not in the file list"},
        {with_line(20, "d00 5 0 -5 0 1 1 92\r"), 20, "negative position"},
        {with_line(20, "d00 5 0 0 -1 1 1 92\r"), 20, "negative position or skip count"},
        {with_line(20, "d00 5 0 0 0 1 1 92 1ff\r"), 20, "'1ff'"},
        {with_line(20, "d00 5 0 0 0 1 1 b2 a2\r"), 20, "0 I pictures"},
        {with_line(20, "d00 5 0 0 0 1 1 92 92\r"), 20, "2 I pictures"},
        {with_line(20, "d00 5 0 0 0 1 1 92 b2\r"), 20, "ending with a B picture"},
        {with_line(20, "d00 5 0 0 0 1 1 92 02\r"), 20, "without a picture type"},
        {with_line(20, "d00 5 0 0 0 1 1\r"), 20, "without pictures"},
        {with_line(20, "d00 5 0 0 0 1 1 92 ff a2\r"), 20, "ff is not last"},
        {with_index("d00 5 0 0 0 1 1 f2 f2 d2 f3 f0 e1\r\n"), 0, "no end marker"},
    };
    for (const Case& c : cases) {
        const D2vParseResult parsed = parse_d2v_project(c.text);
        EXPECT_FALSE(parsed.project) << c.error;
        EXPECT_EQ(parsed.error_line, c.line) << c.error << ": " << parsed.error;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

// The ends of the ranges the faults above step beyond are read.
TEST(D2vProject, ValuesAtTheEndsOfTheirRangesAreRead) {
    for (const std::string& text :
         {with_line(6, "Stream_Type=0\r"), with_line(6, "Stream_Type=3\r"),
          with_line(16, "Field_Operation=0\r"), with_line(16, "Field_Operation=2\r"),
          with_line(20, "d00 5 0 0 0 1 1 f2 f2 d2 f3 f0 e1\r")}) {
        const D2vParseResult parsed = parse_d2v_project(text);
        EXPECT_TRUE(parsed.project) << parsed.error_line << ": " << parsed.error;
    }
}

TEST(D2vProject, CodingOrderPutsEachReferenceBeforeTheBPicturesShownBeforeIt) {
    // Display order B B I B B P B B P, then a line I P.
    const D2vParseResult parsed = parse_d2v_project(
        with_index("d00 5 0 0 0 1 1 b0 b0 90 b0 b0 a0 b0 b0 a0\n900 5 1 2048 0 1 2 90 a0 ff\n"));
    ASSERT_TRUE(parsed.project) << parsed.error_line << ": " << parsed.error;
    EXPECT_EQ(d2v_coding_order(*parsed.project),
              (std::vector<std::int32_t>{2, 0, 1, 5, 3, 4, 8, 6, 7, 9, 10}));
}

TEST(D2vProject, FramesFollowTheFieldOperation) {
    // Two film pictures flagged 3:2 (TFF+RFF, BFF) and two more (BFF+RFF, TFF).
    const std::string lines = "d00 5 0 0 0 1 1 d3 e0 e1 e2 ff\r";
    for (const auto& [operation, frames] :
         {std::pair<const char*, std::size_t>{"Field_Operation=0\r", 5},
          {"Field_Operation=1\r", 4},
          {"Field_Operation=2\r", 4}}) {
        const std::string text = with_line(16, operation);
        const D2vParseResult parsed =
            parse_d2v_project(text.substr(0, text.find("d00 5")) + lines + "\n");
        ASSERT_TRUE(parsed.project) << parsed.error_line << ": " << parsed.error;
        EXPECT_EQ(d2v_frames(*parsed.project).size(), frames) << operation;
    }
}

TEST(D2vProject, RepeatFlagsCountOnlyWhereADecoderRepeats) {
    // An interlaced picture of an interlaced sequence cannot repeat a field;
    // any picture of a progressive sequence can.
    std::string text = with_line(20, "d00 5 0 0 0 1 1 93 a3 e3\r");
    D2vParseResult parsed = parse_d2v_project(text);
    ASSERT_TRUE(parsed.project) << parsed.error;
    auto fields = d2v_picture_fields(*parsed.project);
    EXPECT_FALSE(fields[0].repeat_first_field);
    EXPECT_TRUE(fields[2].repeat_first_field);
    EXPECT_TRUE(fields[2].top_field_first);

    text = with_line(20, "f00 5 0 0 0 1 1 93 a3 e3\r");
    parsed = parse_d2v_project(text);
    ASSERT_TRUE(parsed.project) << parsed.error;
    fields = d2v_picture_fields(*parsed.project);
    EXPECT_TRUE(fields[0].repeat_first_field);
}

}  // namespace
}  // namespace vomex
