#include "config/ini_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/command_line.h"
#include "config/settings_derivation.h"
#include "config/setup_status.h"
#include "dsp/cpu_features.h"
#include "temp_dir.h"

namespace vomex {
namespace {

using testing_support::TempDir;

struct IniOutcome {
    IniReadResult read;
    SetupNotes notes;
    IniRecord record;
    EncoderSettings settings;
};

// Reads `text` as the INI file and applies it to default settings.
IniOutcome read_ini_text(const std::string& text) {
    TempDir dir;
    IniOutcome out;
    out.settings.ini_path = dir.write("VX.ini", text);
    IniRecord record;
    out.read = read_ini_file(out.settings, record, out.notes);
    apply_ini_settings(record, out.settings, out.notes);
    out.record = record;
    return out;
}

std::string numbers(int count, int value) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(value) + (i % 10 == 9 ? "\n" : " ");
    return text;
}

struct IniCase {
    const char* name;
    std::string text;
    int status;
    std::string detail;
    std::function<void(const EncoderSettings&)> check;
};

TEST(IniFile, KeysValuesAndApplyStep) {
    const std::vector<IniCase> cases = {
        {"lower case keyword", "*bitrate 6000\n", 0, "",
         [](const EncoderSettings& s) {
             EXPECT_EQ(s.bitrate, 6'000'000);
             EXPECT_TRUE(s.bitrate_given);
         }},
        {"indented keyword is a comment", "  *BITRATE 6000\n", 0, "",
         [](const EncoderSettings& s) {
             EXPECT_EQ(s.bitrate, 5'000'000);
             EXPECT_FALSE(s.bitrate_given);
         }},
        {"value field starts at column 10", "*BITRATE=6000\n", 0, "",
         [](const EncoderSettings& s) { EXPECT_EQ(s.bitrate, 6'000'000); }},
        {"number beyond column 80", "*BITRATE" + std::string(72, ' ') + "6000\n", 265,
         ": *BITRATE, line 1: no bitrate is given, e.g. *BITRATE 6000 or *BITRATE 6M", nullptr},
        {"CR LF line ends", "*BITRATE 6000\r\n*MAXBITRATE 7000\r\n", 0, "",
         [](const EncoderSettings& s) {
             EXPECT_EQ(s.bitrate, 6'000'000);
             EXPECT_EQ(s.max_bitrate, 7'000'000);
         }},
        {"rate the header cannot carry", "*MAXBITRATE 3000000\n", 265,
         ": *MAXBITRATE, line 1: 3000000 lies outside 1 ... 104857 kbit/s, e.g. *MAXBITRATE 9800 "
         "or *MAXBITRATE 9.8M",
         nullptr},
        {"no maximum rate", "; zero\n*MAXBITRATE 0\n", 265,
         ": *MAXBITRATE, line 2: 0 lies outside 1 ... 104857 kbit/s, e.g. *MAXBITRATE 9800 or "
         "*MAXBITRATE 9.8M",
         nullptr},
        {"constant quantizer", "*CQ 3.5\n", 0, "",
         [](const EncoderSettings& s) {
             EXPECT_EQ(s.pass_count, 1);
             EXPECT_TRUE(s.cq_mode);
             EXPECT_FALSE(s.cq_mbr_mode);
             EXPECT_FLOAT_EQ(s.cq_quant, 3.5f);
             EXPECT_FALSE(s.vbv_check);
         }},
        {"constant quantizer with exponent, clamped", "*CQ 4.5E1\n", 0, "",
         [](const EncoderSettings& s) { EXPECT_FLOAT_EQ(s.cq_quant, 31.0f); }},
        {"constant quantizer not a number", "*CQ 3.5x\n", 265,
         ": *CQ, line 1: needs a number (1 ... 31), e.g. *CQ 4", nullptr},
        {"*CQ without a value", "*CQ\n", 265,
         ": *CQ, line 1: needs a number (1 ... 31), e.g. *CQ 4", nullptr},
        {"factor alone selects no mode", "*CQ_PFACTOR 1.2\n", 0, "",
         [](const EncoderSettings& s) {
             EXPECT_EQ(s.pass_count, 2);
             EXPECT_FALSE(s.cq_mode);
             EXPECT_FALSE(s.cq_mbr_mode);
             EXPECT_FLOAT_EQ(s.cq_p_factor, 1.2f);
             EXPECT_FLOAT_EQ(s.cq_quant, 4.0f);
         }},
        {"both quantizer keys", "*CQ 3\n*CQ_MAXBITRATE 6\n", 0, "",
         [](const EncoderSettings& s) {
             EXPECT_EQ(s.pass_count, 1);
             EXPECT_TRUE(s.cq_mbr_mode);
             EXPECT_FALSE(s.cq_mode);
             EXPECT_TRUE(s.vbv_check);
             EXPECT_FLOAT_EQ(s.cq_quant, 3.0f);
             EXPECT_FLOAT_EQ(s.cq_mbr_quant, 6.0f);
         }},
        {"profile name after other text", "*PROFILE speed=BEST\n", 0, "",
         [](const EncoderSettings& s) {
             EXPECT_EQ(s.profile, 4);
             EXPECT_EQ(s.search_level, 4);
         }},
        {"earlier position wins", "*PROFILE NORMALBEST\n", 0, "",
         [](const EncoderSettings& s) { EXPECT_EQ(s.profile, 2); }},
        {"aspect 2.21:1", "*ASPECT 2.21:1\n", 0, "",
         [](const EncoderSettings& s) { EXPECT_EQ(s.aspect_ratio_code, 4); }},
        {"unknown aspect leaves the code", "*ASPECT 4:3\n*ASPECT 16x9\n", 0, "",
         [](const EncoderSettings& s) { EXPECT_EQ(s.aspect_ratio_code, 2); }},
        {"unknown matrix gives entry 1", "*MATRIX NOTCH\n*MATRIX none\n", 0, "",
         [](const EncoderSettings& s) { EXPECT_EQ(s.matrix_code, 1); }},
        {"matrix name", "*MATRIX hvsbetter\n", 0, "",
         [](const EncoderSettings& s) { EXPECT_EQ(s.matrix_code, 8); }},
        {"chapters", "*CHAPTER 2\n100\n900000\n", 0, "",
         [](const EncoderSettings& s) {
             EXPECT_EQ(s.chapter_marks[100], 1);
             EXPECT_EQ(s.chapter_marks[kLastChapterFrame], 1);
             EXPECT_EQ(s.chapter_count, 2);
         }},
        {"chapter lines skip blanks and accumulate", "*CHAPTER 1\n\n  7 rest\n*CHAPTER 1\n9\n", 0,
         "",
         [](const EncoderSettings& s) {
             EXPECT_EQ(s.chapter_marks[7], 1);
             EXPECT_EQ(s.chapter_marks[9], 1);
             EXPECT_EQ(s.chapter_count, 1);  // the last line's count
         }},
        {"negative chapter frame", "*CHAPTER 1\n-4\n", 265,
         ": *CHAPTER, line 1 (frame on line 2), e.g. *CHAPTER 2 with 0 and 1500 on the next lines",
         nullptr},
        {"chapter list cut short", "*CHAPTER 3\n1\n2\n", 265,
         ": *CHAPTER, line 1: needs a count, then that many lines of one frame number, e.g. "
         "*CHAPTER 2 with 0 and 1500 on the next lines",
         nullptr},
        {"custom matrix cut short", "*CUSTOMMATRIX\n" + numbers(100, 16), 265,
         ": *CUSTOMMATRIX, line 1: the file ends after 94 of 128 weights", nullptr},
        {"custom weight 1", "*CUSTOMMATRIX\n1 " + numbers(127, 16), 265,
         ": *CUSTOMMATRIX, line 2: the weights are integers 2 ... 255", nullptr},
        {"custom weight 0", "*CUSTOMMATRIX\n" + numbers(70, 16) + "0 " + numbers(57, 16), 265,
         ": *CUSTOMMATRIX, line 9: the weights are integers 2 ... 255", nullptr},
        {"custom weight 256", "*CUSTOMMATRIX\n" + numbers(127, 16) + "256\n", 265,
         ": *CUSTOMMATRIX, line 14: the weights are integers 2 ... 255", nullptr},
        {"custom matrices",
         "*MATRIX KRY\n*CUSTOMMATRIX\n" + numbers(60, 16) + "16 16 16 255 99 99\n" +
             numbers(64, 20),
         0, "",
         [](const EncoderSettings& s) {
             EXPECT_EQ(s.matrix_code, 0);
             EXPECT_EQ(s.custom_intra_matrix[0], 16);
             EXPECT_EQ(s.custom_intra_matrix[63], 255);
             // The values after the 64th on its line are not part of the second matrix.
             for (int v : s.custom_non_intra_matrix) EXPECT_EQ(v, 20);
         }},
        {"bitrate above the maximum", "*BITRATE 9000\n*MAXBITRATE 8000\n", 0, "",
         [](const EncoderSettings& s) { EXPECT_EQ(s.bitrate, 8'000'000); }},
        {"bitrate below 50", "*BITRATE 20\n", 0, "",
         [](const EncoderSettings& s) { EXPECT_EQ(s.bitrate, 50'000); }},
        {"frames", "*FRAMES 10, 20\n", 0, "",
         [](const EncoderSettings& s) {
             EXPECT_EQ(s.start_frame, 10);
             EXPECT_EQ(s.end_frame, 20);
         }},
        {"frames with one value", "*FRAMES 10\n", 265,
         ": *FRAMES, line 1: needs two whole numbers (first, last), e.g. *FRAMES 0 999", nullptr},
        {"GOP clamped", "*GOP 48 3\n", 0, "",
         [](const EncoderSettings& s) {
             EXPECT_EQ(s.gop_length, 36);
             EXPECT_EQ(s.b_frames, 2);
             EXPECT_FALSE(s.gop_auto);
         }},
        {"dc precision, bias and wait", "*DC_PREC 12\n*BIAS 150\n*WAIT 9\n", 0, "",
         [](const EncoderSettings& s) {
             EXPECT_EQ(s.dc_precision_code, 3);
             EXPECT_EQ(s.bias, 100);
             EXPECT_EQ(s.wait_seconds, 9);
         }},
        {"time code", "*TIMECODE 1 2 3 4\n", 0, "",
         [](const EncoderSettings& s) {
             EXPECT_EQ(s.timecode_start, (std::array<int, 4>{1, 2, 3, 4}));
         }},
        {"time code short", "*TIMECODE 1 2 3\n", 265,
         ": *TIMECODE, line 1: needs four whole numbers (hours, minutes, seconds, frames), e.g. "
         "*TIMECODE 1 0 0 0",
         nullptr},
        {"time code below zero", "*TIMECODE 0 -1 0 0\n", 265,
         ": *TIMECODE, line 1: -1 is below 0, e.g. *TIMECODE 1 0 0 0", nullptr},
        {"flags",
         "*PREVIEW\n*LASTIFRAME\n*CLOSEDGOPS\n*NOVBV\n*NOSCD\n*NOSEQ_ENDCODE\n*SHUTDOWN\n*"
         "PULLDOWN\n*HQ\n",
         0, "",
         [](const EncoderSettings& s) {
             EXPECT_TRUE(s.pulldown);
             EXPECT_TRUE(s.quality_tools);
             EXPECT_TRUE(s.preview_on);
             EXPECT_TRUE(s.last_frame_intra);
             EXPECT_TRUE(s.closed_gops);
             EXPECT_FALSE(s.vbv_check);
             EXPECT_FALSE(s.scene_change_detection);
             EXPECT_FALSE(s.write_sequence_end);
             EXPECT_TRUE(s.shutdown_when_done);
         }},
        {"interlaced takes the alternate scan", "*INTERLACED\n*TFF\n*BFF\n", 0, "",
         [](const EncoderSettings& s) {
             EXPECT_TRUE(s.interlaced);
             EXPECT_EQ(s.field_order, FieldOrder::bottom);
             EXPECT_TRUE(s.alternate_scan);
         }},
        {"named scan wins", "*INTERLACED\n*SCANMETHOD ZIGZAG\n", 0, "",
         [](const EncoderSettings& s) {
             EXPECT_FALSE(s.alternate_scan);
             EXPECT_EQ(s.scan_method, ScanMethod::zigzag);
         }},
        {"file names keep case and inner blanks",
         "*INFILE   D:/Video/My Clip.AVS  \n*OUTFILE Out.M2V\n*LOGFILE Job.Log\n", 0, "",
         [](const EncoderSettings& s) {
             EXPECT_EQ(s.input_path, "D:/Video/My Clip.AVS");
             EXPECT_EQ(s.output_path, "Out.M2V");
             EXPECT_EQ(s.log_path, "Job.Log");
             EXPECT_TRUE(s.input_given && s.output_given && s.log_enabled);
         }},
        {"comments and a long line", "; a comment\n\n*BITRATE 7000 " + std::string(600, 'x') + "\n",
         0, "", [](const EncoderSettings& s) { EXPECT_EQ(s.bitrate, 7'000'000); }},
    };
    for (const IniCase& c : cases) {
        SCOPED_TRACE(c.name);
        const IniOutcome out = read_ini_text(c.text);
        EXPECT_EQ(out.read.status, c.status);
        EXPECT_EQ(out.read.detail, c.detail);
        EXPECT_TRUE(out.settings.ini_used);
        if (c.check) c.check(out.settings);
    }
}

// Values the design limits or replaces are taken that way, each with a warning
// naming the line, the key, the value given and the value used.
TEST(IniFile, LimitedValuesAreWarnedAboutWithTheirLine) {
    struct Case {
        std::string text;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"*CQ 0\n", {"line 1: *CQ 0 lies outside 1 ... 31, 1 used"}},
        {"*CQ 2147483647\n", {"line 1: *CQ 2.14748e+09 lies outside 1 ... 31, 31 used"}},
        {"\n*CQ_MAXBITRATE 40\n", {"line 2: *CQ_MAXBITRATE 40 lies outside 1 ... 31, 31 used"}},
        {"*DC_PREC 65535\n", {"line 1: *DC_PREC 65535 lies outside 8 ... 11, 11 used"}},
        {"*BIAS -1\n*BIAS 255\n",
         {"line 1: *BIAS -1 lies outside 0 ... 100, 0 used",
          "line 2: *BIAS 255 lies outside 0 ... 100, 100 used"}},
        {"*GOP 0 0\n", {"line 1: *GOP length 0 lies outside 1 ... 36, 1 used"}},
        {"*GOP 37 0\n", {"line 1: *GOP length 37 lies outside 1 ... 36, 36 used"}},
        {"*GOP 15 3\n", {"line 1: *GOP B-pictures 3 lies outside 0 ... 2, 2 used"}},
        {"*WAIT 150\n", {"line 1: *WAIT 150 lies outside 0 ... 99, 99 used"}},
        {"*BITRATE 9000\n*MAXBITRATE 8000\n",
         {"*BITRATE 9000 lies outside 50 ... 8000 (*MAXBITRATE), 8000 used"}},
        {"*BITRATE 0\n", {"*BITRATE 0 lies outside 50 ... 8000 (*MAXBITRATE), 50 used"}},
        {"*MATRIX none\n", {"line 1: *MATRIX holds none of its names, MPEG used"}},
        {"*PROFILE quick\n",
         {"line 1: *PROFILE holds none of its names, the profile stays as it "
          "was"}},
        {"*CHAPTER 1\n900000\n",
         {"line 2: *CHAPTER frame 900000 lies beyond the last frame a mark can hold, 639999 "
          "used"}},
        {"*GOP 15 2\n*CQ 4\n*BIAS 50\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const IniOutcome out = read_ini_text(c.text);
        EXPECT_EQ(out.read.status, 0);
        EXPECT_EQ(out.notes.warnings, c.warnings);
    }
}

// Lines no key matches stay comments, but one that looks like a setting is
// warned about with its line: a misspelt *KEY, an indented key, KEY=VALUE.
TEST(IniFile, LinesThatLookLikeSettingsAreWarnedAbout) {
    struct Case {
        std::string text;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"*BITRAT 6000\n",
         {"line 1: *BITRAT is no INI key (did you mean *BITRATE?), the line is ignored"}},
        {"; settings\n\n*maxbitrat 9000\n",
         {"line 3: *MAXBITRAT is no INI key (did you mean *MAXBITRATE?), the line is ignored"}},
        {"*CQ4\n", {"line 1: *CQ4 is no INI key (did you mean *CQ?), the line is ignored"}},
        {"*SOMETHING ELSE\n", {"line 1: *SOMETHING is no INI key, the line is ignored"}},
        {"BITRATE=6000\n",
         {"line 1: BITRATE= is no INI key (did you mean *BITRATE?), the line is ignored"}},
        {"maxbitrate = 9000\n",
         {"line 1: MAXBITRATE= is no INI key (did you mean *MAXBITRATE?), the line is ignored"}},
        {"  *BITRATE 6000\n", {"line 1: *BITRATE does not start in column 1, the line is ignored"}},
        // Comments: prose, rules, a word that is near no key, an indented star.
        {"This file sets the bitrate.\n****\n* note\nCOLOUR=blue\n  *note\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const IniOutcome out = read_ini_text(c.text);
        EXPECT_EQ(out.read.status, 0);
        EXPECT_EQ(out.notes.warnings, c.warnings);
    }
    // The misspelt line does nothing.
    EXPECT_FALSE(read_ini_text("*BITRAT 6000\n").settings.bitrate_given);
}

// Bitrates take the command line's k and M suffixes (the line is upper-cased,
// so m is M here).
TEST(IniFile, BitrateSuffixes) {
    struct Case {
        std::string text;
        int status;
        std::int32_t bitrate;
        std::int32_t max_bitrate;
        std::string detail;
    };
    const Case cases[] = {
        {"*BITRATE 6M\n*MAXBITRATE 9.8M\n", 0, 6'000'000, 9'800'000, ""},
        {"*BITRATE 6000k\n*MAXBITRATE 9000\n", 0, 6'000'000, 9'000'000, ""},
        {"*MAXBITRATE 9.8m\n", 0, 5'000'000, 9'800'000, ""},
        {"*BITRATE 6.5\n", 265, 0, 0,
         ": *BITRATE, line 1: 6.5 is not a whole number of kbit/s, e.g. *BITRATE 6000 or *BITRATE "
         "6M"},
        {"*MAXBITRATE 9800kbit\n", 265, 0, 0,
         ": *MAXBITRATE, line 1: 9800KBIT is not a bitrate (units: k for kbit/s, M for Mbit/s), "
         "e.g. *MAXBITRATE 9800 or *MAXBITRATE 9.8M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const IniOutcome out = read_ini_text(c.text);
        EXPECT_EQ(out.read.status, c.status);
        EXPECT_EQ(out.read.detail, c.detail);
        if (c.status != 0) continue;
        EXPECT_EQ(out.settings.bitrate, c.bitrate);
        EXPECT_EQ(out.settings.max_bitrate, c.max_bitrate);
    }
}

// A start time code must stay below 24 hours at the stream's rate; larger
// components carry over as designed.
TEST(IniFile, TimeCodeMustStayBelowADay) {
    EXPECT_EQ(timecode_overflow_detail(read_ini_text("*TIMECODE 0 0 90 0\n").record, 25.0), "");
    EXPECT_EQ(timecode_overflow_detail(read_ini_text("*TIMECODE 23 59 59 24\n").record, 25.0), "");
    EXPECT_EQ(timecode_overflow_detail(read_ini_text("\n*TIMECODE 24 0 0 0\n").record, 25.0),
              ": *TIMECODE, line 2: 24:0:0:0 reaches 24 hours, beyond any GOP time code");
    EXPECT_NE(timecode_overflow_detail(read_ini_text("*TIMECODE 23 59 59 25\n").record, 25.0), "");
}

TEST(IniFile, MissingFileKeepsDefaultsAndClearsMarks) {
    EncoderSettings s;
    s.ini_path = "/nonexistent/vomex/VX.ini";
    s.chapter_marks[5] = 1;
    IniRecord record;
    record.bitrate = 1;
    SetupNotes notes;
    const IniReadResult read = read_ini_file(s, record, notes);
    EXPECT_EQ(read.status, 0);
    EXPECT_FALSE(s.ini_used);
    EXPECT_EQ(s.chapter_marks[5], 0);
    EXPECT_EQ(record.bitrate, 5'000'000);
    apply_ini_settings(record, s, notes);
    EXPECT_EQ(s.pass_count, 2);
    EXPECT_FLOAT_EQ(s.cq_quant, 4.0f);
    EXPECT_TRUE(s.vbv_check);
    EXPECT_TRUE(s.gop_auto);
    EXPECT_EQ(s.cpu_mode, CpuMode::automatic);
    EXPECT_EQ(s.threads, 0);
}

TEST(IniFile, FolderInPlaceOfTheFileCannotBeOpened) {
    TempDir dir;
    EncoderSettings s;
    s.ini_path = dir.path("");
    IniRecord record;
    SetupNotes notes;
    EXPECT_EQ(read_ini_file(s, record, notes).status, kStatusCannotOpenIni);
}

TEST(IniFile, ForcedCpuLevelIsCappedAtWhatTheProcessorRuns) {
    using F = CpuFeature;
    const CpuFeatures sse2{F::mmx, F::sse2};
    const CpuFeatures sse3{F::mmx, F::sse2, F::sse3};
    const CpuFeatures avx2{F::mmx, F::sse2, F::sse3, F::avx2};
    struct Case {
        const char* line;
        CpuFeatures detected;
        CpuFeatures expected;
    };
    const Case cases[] = {
        {"*CPU SSE3\n", sse2, sse2},    {"*CPU SSE3\n", avx2, sse3},
        {"*CPU MMX\n", avx2, {F::mmx}}, {"*CPU level=sse2\n", sse3, sse2},
        {"*CPU AUTO\n", avx2, avx2},  // keeps every detected set
        {"*CPU fastest\n", avx2, avx2},
    };
    for (const Case& c : cases) {
        const IniOutcome out = read_ini_text(c.line);
        EXPECT_EQ(c.detected & cpu_features_allowed(out.settings.cpu_mode), c.expected) << c.line;
    }
}

TEST(IniFile, ThreadsAreClampedAndZeroMeansEveryProcessor) {
    const struct {
        const char* line;
        int threads;
    } cases[] = {{"*THREADS 3\n", 3},
                 {"*THREADS 0\n", 0},
                 {"*threads 500\n", kMaxThreads},
                 {"*THREADS -2\n", 0}};
    for (const auto& c : cases) {
        const IniOutcome out = read_ini_text(c.line);
        EXPECT_EQ(out.read.status, 0) << c.line;
        EXPECT_EQ(out.settings.threads, c.threads) << c.line;
    }
    EXPECT_EQ(read_ini_text("*THREADS many\n").read.status, kStatusIniProcessing);
}

// *DVD names the system; *ASPECT, when it names a ratio, marks it as given.
TEST(IniFile, DvdSystemAndGivenAspect) {
    const IniOutcome ntsc = read_ini_text("*DVD NTSC\n*ASPECT 4:3\n");
    EXPECT_EQ(ntsc.read.status, 0);
    EXPECT_EQ(ntsc.settings.dvd, DvdSystem::ntsc);
    EXPECT_EQ(ntsc.settings.aspect_origin, AspectOrigin::given);
    const IniOutcome pal = read_ini_text("*dvd pal\n*ASPECT square\n");
    EXPECT_EQ(pal.settings.dvd, DvdSystem::pal);
    EXPECT_EQ(pal.settings.aspect_origin, AspectOrigin::default_value);
    const IniOutcome secam = read_ini_text("*DVD SECAM\n");
    EXPECT_EQ(secam.read.status, kStatusIniProcessing);
    EXPECT_EQ(secam.read.detail, ": *DVD, line 1: PAL or NTSC");
}

TEST(IniFile, CommandLineOverridesTheIniFile) {
    IniOutcome out = read_ini_text("*MATRIX HVSGOOD\n*BITRATE 9000\n*MAXBITRATE 8000\n");
    ASSERT_EQ(out.settings.matrix_code, 7);
    const char* argv[] = {"vomex", "-matrix", "notch", "-b", "9500"};
    ASSERT_EQ(apply_arguments(capture_arguments(5, argv), out.settings, out.notes), 0);
    EXPECT_EQ(out.settings.matrix_code, 3);
    EXPECT_EQ(out.settings.bitrate, 9'500'000);  // the command line is not clamped
}

}  // namespace
}  // namespace vomex
