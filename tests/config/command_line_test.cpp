/*
 * Checks how command-line arguments become encoder settings, which happens in two steps.
 * capture_arguments sorts the strings into slots and keeps the first problem it meets;
 * apply_arguments then reads the slot values into an EncoderSettings record in a fixed order,
 * stops at the first value it cannot take, and leaves warnings or the reason for a refusal in
 * SetupNotes. The helpers capture() and run() wrap these steps for lists without a program name.
 * Most tests walk a table of cases with a new settings record for each case, and texts are
 * compared in full.
 */
#include "config/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/option_hints.h"
#include "config/settings_derivation.h"
#include "config/setup_status.h"

namespace vomex {
namespace {

// Puts a program name in front, because capture_arguments passes over the first entry. The list is
// taken by value, so the insertion does not reach the caller's cases.
CapturedArguments capture(std::vector<const char*> args) {
    args.insert(args.begin(), "vomex");
    return capture_arguments(std::span<const char* const>(args.data(), args.size()));
}

// Captures and applies onto a default record; returns the status.
int run(std::vector<const char*> args, EncoderSettings& s) {
    // The notes are dropped here, so a test of warnings or refusal texts has to call
    // apply_arguments itself. The record is not reset, so a second run on it builds on the first.
    SetupNotes notes;
    return apply_arguments(capture(std::move(args)), s, notes);
}

TEST(CaptureArguments, OptionNamesAreLowerCasedAndWhole) {
    EncoderSettings s;
    ASSERT_EQ(run({"-B", "6000", "-MaxBitrate", "9000"}, s), kSetupOk);
    EXPECT_EQ(s.bitrate, 6000000);
    EXPECT_EQ(s.max_bitrate, 9000000);
    EXPECT_TRUE(s.bitrate_given);
    EXPECT_TRUE(s.max_bitrate_given);

    // A name has to match as a whole: -b6000 is not read as -b with the value 6000. Capture goes
    // on after a problem, so the later -b still fills its slot.
    const CapturedArguments glued = capture({"-b6000", "-bx", "b", "-b ", "7000"});
    EXPECT_EQ(glued.slot(ArgumentSlot::bitrate), "7000");  // "-b " matches, trailing blank ignored
    EXPECT_EQ(glued.argument_count, 5);
    EXPECT_EQ(glued.problem, ArgumentProblem::unknown_option);  // the first one is kept
    EXPECT_EQ(glued.problem_argument, "-b6000");
}

TEST(CaptureArguments, FromMainArguments) {
    char program[] = "vomex";
    char option[] = "-DC_PREC";
    char value[] = "10";
    char* argv[] = {program, option, value};
    const CapturedArguments args = capture_arguments(3, argv);
    EXPECT_EQ(args.argument_count, 2);
    EXPECT_EQ(args.slot(ArgumentSlot::dc_prec), "10");
    // With an argc of 0 there is no program name to leave out, so the count must stay 0 and not
    // become -1, and argv must not be read.
    EXPECT_EQ(capture_arguments(0, nullptr).argument_count, 0);
}

TEST(CaptureArguments, ValuesAreTakenAsGivenWhateverTheyLookLike) {
    // The entry after an option that takes a value is its value even with a leading dash, so -o is
    // the input name here and a negative bias can be given.
    const CapturedArguments args = capture({"-i", "-o", "-bias", "-5"});
    EXPECT_EQ(args.slot(ArgumentSlot::input), "-o");
    EXPECT_EQ(args.slot(ArgumentSlot::bias), "-5");
    EXPECT_EQ(args.problem, ArgumentProblem::none);
}

// Whatever no option explains refuses the job, naming it and pointing to --help.
TEST(CaptureArguments, WhatNoOptionExplainsIsNamed) {
    struct Case {
        std::vector<const char*> args;
        int status;
        const char* detail;
    };
    // Only the first problem is reported: after --frames the 0 and the 5 are not named. A
    // suggestion can come from a similar spelling (-maxbitrat) or from a different word for the
    // same thing (--keyint, --qp), and is left out when nothing is near (-x). The unknown name is
    // shown as typed, capitals included. A lone dash is stray by itself but a value after -i, and
    // an option with two values is incomplete with one.
    const Case cases[] = {
        {{"-frobnicate"}, kStatusUnknownOption, " -frobnicate, see --help"},
        {{"--frames", "0", "5"},
         kStatusUnknownOption,
         " --frames (did you mean -frames?), see --help"},
        // Other encoders' habits and typing errors get the nearest option.
        {{"--output", "x.m2v"}, kStatusUnknownOption, " --output (did you mean -o?), see --help"},
        {{"--input", "a.y4m"}, kStatusUnknownOption, " --input (did you mean -i?), see --help"},
        {{"--bitrate", "6000"}, kStatusUnknownOption, " --bitrate (did you mean -b?), see --help"},
        {{"--vbv-maxrate", "9000"},
         kStatusUnknownOption,
         " --vbv-maxrate (did you mean -maxbitrate?), see --help"},
        {{"--qp", "4"}, kStatusUnknownOption, " --qp (did you mean -cq?), see --help"},
        {{"--keyint", "15"}, kStatusUnknownOption, " --keyint (did you mean -gop?), see --help"},
        {{"--preset", "slow"},
         kStatusUnknownOption,
         " --preset (did you mean -profile?), see --help"},
        {{"--threads", "4"},
         kStatusUnknownOption,
         " --threads (did you mean -threads?), see --help"},
        {{"-maxbitrat", "9000"},
         kStatusUnknownOption,
         " -maxbitrat (did you mean -maxbitrate?), see --help"},
        {{"--Interlace"},
         kStatusUnknownOption,
         " --Interlace (did you mean -interlaced?), see --help"},
        {{"-x"}, kStatusUnknownOption, " -x, see --help"},
        {{"-help"}, kStatusUnknownOption, " -help (did you mean --help?), see --help"},
        {{"-to", "100"}, kStatusUnknownOption, " -to (did you mean -frames?), see --help"},
        {{"-o2", "x.m2v"}, kStatusUnknownOption, " -o2 (did you mean -o?), see --help"},
        {{"--zzzzzz"}, kStatusUnknownOption, " --zzzzzz, see --help"},
        {{"-i", "a.y4m", "-b"}, kStatusMissingValue, ": -b needs <kbit/s>, see --help"},
        {{"-gop", "15"}, kStatusMissingValue, ": -gop needs <length> <b>, see --help"},
        {{"-b", "   "}, kStatusMissingValue, ": -b needs <kbit/s>, see --help"},
        {{"-i", "a.y4m", "b.m2v"}, kStatusStrayArgument, " b.m2v, see --help"},
        {{"-"}, kStatusStrayArgument, " -, see --help"},
        {{"-i", "-", "-o", "x.m2v", "-noscene", "-gop", "15", "2"}, kSetupOk, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        SetupNotes notes;
        EXPECT_EQ(argument_problem_status(capture(c.args), notes), c.status);
        EXPECT_EQ(notes.detail, c.detail);
    }
}

TEST(CaptureArguments, SharedSlotsAndRepeatsKeepTheLater) {
    // Opposite options fill one slot, which holds the option's own name instead of a value, so the
    // slot tells which of the two came last.
    const CapturedArguments args =
        capture({"-scene", "-noscene", "-nointerlaced", "-interlaced", "-b", "1", "-b", "2"});
    EXPECT_EQ(args.slot(ArgumentSlot::scene), "-noscene");
    EXPECT_EQ(args.slot(ArgumentSlot::interlaced), "-interlaced");
    EXPECT_EQ(args.slot(ArgumentSlot::bitrate), "2");
}

TEST(CaptureArguments, BlankValuesCountAsNotGiven) {
    // Both a run of blanks and an empty string use up the value's place, yet they leave the slot
    // not given and count as a missing value.
    const CapturedArguments args = capture({"-b", "   ", "-i", ""});
    EXPECT_FALSE(args.given(ArgumentSlot::bitrate));
    EXPECT_FALSE(args.given(ArgumentSlot::input));
    EXPECT_EQ(args.problem, ArgumentProblem::missing_value);
}

TEST(CaptureArguments, HelpAndVersion) {
    EXPECT_TRUE(capture({"-h"}).help_requested);
    EXPECT_TRUE(capture({"--HELP"}).help_requested);
    EXPECT_TRUE(capture({"--version"}).version_requested);
    EXPECT_TRUE(capture({"-v"}).version_requested);
    EXPECT_TRUE(capture({"-V"}).version_requested);
    EXPECT_TRUE(capture({"-version"}).version_requested);
    EXPECT_FALSE(capture({"-i", "-v"}).version_requested);
    EXPECT_EQ(capture({"-v"}).problem, ArgumentProblem::none);
    EXPECT_FALSE(capture({"-i", "--help"}).help_requested);  // a value, not an option
    const std::string help(command_line_help());
    // The blank after short names keeps them from matching inside longer ones: -i would also be
    // found in -ini, and -b in -bff.
    for (const char* option :
         {"-i ",      "-o ",      "-b ",      "-maxbitrate", "-aspectratio",  "-gop",
          "-profile", "-scene",   "-noscene", "-interlaced", "-nointerlaced", "-ini",
          "-log",     "-tff",     "-bff",     "-matrix",     "-bias",         "-dc_prec",
          "-frames",  "-chapter", "--help",   "--version",   "-pulldown",     "-hq",
          "-cq ",     "-v,"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    // Compared in full, so a new version number has to be entered here as well.
    EXPECT_EQ(version_text(), "Vomex 0.17.0.0");
}

TEST(ApplyArguments, FileNamesKeepTheirCase) {
    EncoderSettings s;
    const CapturedArguments args = capture({"-i", "Video/Clip.AVS", "-o", "Out/Movie.M2V", "-log",
                                            "Run.LOG", "-chapter", "Ch.TXT", "-ini", "My.INI"});
    // The INI name is applied by a call of its own before the rest, so that INI settings can be in
    // the record before the command line overrides them.
    apply_ini_argument(args, s);
    EXPECT_EQ(s.ini_path, "My.INI");
    EXPECT_TRUE(s.ini_used);
    SetupNotes notes;
    ASSERT_EQ(apply_arguments(args, s, notes), kSetupOk);
    EXPECT_EQ(s.input_path, "Video/Clip.AVS");
    EXPECT_EQ(s.output_path, "Out/Movie.M2V");
    EXPECT_EQ(s.log_path, "Run.LOG");
    EXPECT_EQ(s.chapter_path, "Ch.TXT");
    EXPECT_TRUE(s.input_given);
    EXPECT_TRUE(s.output_given);
    EXPECT_TRUE(s.log_enabled);
    EXPECT_EQ(input_kind_from_path(s.input_path), InputKind::avs);
}

TEST(ApplyArguments, StandardInput) {
    EncoderSettings s;
    ASSERT_EQ(run({"-i", "-", "-o", "out.m2v"}, s), kSetupOk);
    EXPECT_EQ(s.input_path, "-");
    EXPECT_TRUE(s.input_given);
    // A dash has no extension to go by; standard input is taken as Y4M.
    EXPECT_EQ(input_kind_from_path(s.input_path), InputKind::y4m);
}

TEST(ApplyArguments, IniNotNamedLeavesTheDefault) {
    EncoderSettings s;
    // Set beforehand, so the test would notice the path being cleared or replaced.
    s.ini_path = "/opt/vomex/VX.ini";
    apply_ini_argument(capture({"-i", "a.avs"}), s);
    EXPECT_EQ(s.ini_path, "/opt/vomex/VX.ini");
    EXPECT_FALSE(s.ini_used);
}

TEST(ApplyArguments, OnlyInputAndOutputMissesTheTwoPassBitrates) {
    EncoderSettings s;
    ASSERT_EQ(run({"-i", "a.avs", "-o", "b.m2v"}, s), kSetupOk);
    // Applying succeeds although settings are missing; completeness is checked by this separate
    // function afterwards.
    EXPECT_EQ(required_input_status(s), kStatusInputIncompleteTwoPass);
}

struct ValueCase {
    std::vector<const char*> args;
    // A predicate, because the rows look at different fields. When it fails, only the text in what
    // is printed, not the values found.
    std::function<bool(const EncoderSettings&)> check;
    const char* what;
};

TEST(ApplyArguments, Values) {
    // The code of -dc_prec is the value limited to 8 ... 11, less 8, so 12 gives 3 and 7 gives 0;
    // subtracting before limiting would overflow a 32-bit int for -2147483648. -bff beats -tff in
    // either order, while of -scene and -noscene the later wins. An unknown profile is not
    // refused: it gives profile 0 with search level 3. The largest rate is 2147483 kbit/s, as
    // 2147483000 bit/s still fits into a signed 32-bit number.
    const ValueCase cases[] = {
        {{"-gop", "48", "3"},
         [](const EncoderSettings& s) {
             // 48 and 3 are cut to the upper limits, and giving a GOP switches the automatic one
             // off.
             return s.gop_length == 36 && s.b_frames == 2 && !s.gop_auto;
         },
         "-gop clamped"},
        {{"-gop", "0", "-1"},
         [](const EncoderSettings& s) { return s.gop_length == 1 && s.b_frames == 0; },
         "-gop clamped low"},
        {{"-dc_prec", "12"},
         [](const EncoderSettings& s) { return s.dc_precision_code == 3; },
         "-dc_prec 12"},
        {{"-dc_prec", "7"},
         [](const EncoderSettings& s) { return s.dc_precision_code == 0; },
         "-dc_prec 7"},
        {{"-dc_prec", "10"},
         [](const EncoderSettings& s) { return s.dc_precision_code == 2; },
         "-dc_prec 10"},
        {{"-dc_prec", "-2147483648"},
         [](const EncoderSettings& s) { return s.dc_precision_code == 0; },
         "-dc_prec minimum"},
        {{"-pulldown"},
         [](const EncoderSettings& s) { return s.pulldown && !s.interlaced; },
         "-pulldown"},
        {{"-hq"}, [](const EncoderSettings& s) { return s.quality_tools; }, "-hq"},
        {{"-profile", "fast"}, [](const EncoderSettings& s) { return !s.quality_tools; }, "no -hq"},
        {{"-bias", "150"}, [](const EncoderSettings& s) { return s.bias == 100; }, "-bias 150"},
        {{"-bias", "-5"}, [](const EncoderSettings& s) { return s.bias == 0; }, "-bias -5"},
        {{"-bias", "30"}, [](const EncoderSettings& s) { return s.bias == 30; }, "-bias 30"},
        {{"-frames", "100", "0"},
         [](const EncoderSettings& s) {
             // An end before the start is stored as typed; it is the separate range check that
             // refuses it.
             return s.start_frame == 100 && s.end_frame == 0 &&
                    frame_range_precheck_status(s.start_frame, s.end_frame) ==
                        kStatusNoFramesToEncode;
         },
         "-frames 100 0 left for the setup"},
        {{"-frames", "400", "900"},
         [](const EncoderSettings& s) { return s.start_frame == 400 && s.end_frame == 900; },
         "-frames 400 900"},
        {{"-tff", "-bff"},
         [](const EncoderSettings& s) { return s.field_order == FieldOrder::bottom; },
         "-tff -bff"},
        {{"-bff", "-tff"},
         [](const EncoderSettings& s) { return s.field_order == FieldOrder::bottom; },
         "-bff wins whatever the order"},
        {{"-tff"},
         [](const EncoderSettings& s) { return s.field_order == FieldOrder::top; },
         "-tff"},
        {{"-noscene"},
         [](const EncoderSettings& s) { return !s.scene_change_detection; },
         "-noscene"},
        {{"-noscene", "-scene"},
         [](const EncoderSettings& s) { return s.scene_change_detection; },
         "-scene later"},
        {{"-matrix", "HVSBEST"},
         [](const EncoderSettings& s) { return s.matrix_code == 9; },
         "-matrix HVSBEST"},
        {{"-matrix", "custom"},
         [](const EncoderSettings& s) { return s.matrix_code == 1; },
         "-matrix custom"},
        {{"-profile", "BEST"},
         [](const EncoderSettings& s) { return s.profile == 4 && s.search_level == 4; },
         "-profile BEST"},
        {{"-profile", "fast"},
         [](const EncoderSettings& s) { return s.profile == 1 && s.search_level == 1; },
         "-profile fast"},
        {{"-profile", "speedy"},
         [](const EncoderSettings& s) { return s.profile == 0 && s.search_level == 3; },
         "-profile unknown"},
        {{"-b", "6000,7000"},
         [](const EncoderSettings& s) { return s.bitrate == 6000000; },
         "comma ends the item"},
        {{"-b", "  +6000 kbit"},
         [](const EncoderSettings& s) { return s.bitrate == 6000000; },
         "leading blanks, sign, text after a blank"},
        {{"-b", "20", "-maxbitrate", "10"},
         [](const EncoderSettings& s) { return s.bitrate == 20000 && s.max_bitrate == 10000; },
         "bitrates are not clamped"},
        {{"-b", "2147483"},
         [](const EncoderSettings& s) { return s.bitrate == 2147483000; },
         "largest rate that fits"},
        {{"-threads", "3"}, [](const EncoderSettings& s) { return s.threads == 3; }, "-threads 3"},
        {{"-threads", "0"},
         [](const EncoderSettings& s) { return s.threads == 0; },
         "-threads 0 asks for every processor"},
        {{"-threads", "1000"},
         [](const EncoderSettings& s) { return s.threads == kMaxThreads; },
         "-threads clamped"},
    };
    for (const ValueCase& c : cases) {
        EncoderSettings s;
        EXPECT_EQ(run(c.args, s), kSetupOk) << c.what;
        EXPECT_TRUE(c.check(s)) << c.what;
    }
}

// Values the design limits or replaces are taken that way with a warning
// naming the option and the value used; a value the job cannot take names the
// range it must lie in.
TEST(ApplyArguments, LimitedValuesWarnAndRefusalsSayWhy) {
    struct Case {
        std::vector<const char*> args;
        // The full list in order, so a surplus warning fails as well as an absent one. With two
        // bad -gop values the length comes first.
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {{"-gop", "99", "2"}, {"-gop length 99 lies outside 1 ... 36, 36 used"}},
        {{"-gop", "0", "-1"},
         {"-gop length 0 lies outside 1 ... 36, 1 used",
          "-gop B-pictures -1 lies outside 0 ... 2, 0 used"}},
        {{"-bias", "150"}, {"-bias 150 lies outside 0 ... 100, 100 used"}},
        {{"-dc_prec", "12"}, {"-dc_prec 12 lies outside 8 ... 11, 11 used"}},
        {{"-matrix", "foo"}, {"-matrix foo is not a matrix name, mpeg used"}},
        {{"-profile", "speedy"},
         {"-profile speedy is not fast, normal, good or best, search level 3 used"}},
        {{"-aspectratio", "16/9"},
         {"-aspectratio 16/9 is not 1:1, 4:3, 16:9 or 2.21:1, 16:9 used"}},
        {{"-matrix", "HVSBEST", "-gop", "15", "2", "-bias", "20", "-dc_prec", "10"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        EncoderSettings s;
        SetupNotes notes;
        ASSERT_EQ(apply_arguments(capture(c.args), s, notes), kSetupOk);
        EXPECT_EQ(notes.warnings, c.warnings);
    }
    EncoderSettings s;
    SetupNotes notes;
    // Zero is refused, not raised to 1 as a GOP length would be.
    EXPECT_EQ(apply_arguments(capture({"-b", "0"}), s, notes), kStatusBadBitrate);
    EXPECT_EQ(notes.detail,
              ": 0 lies outside 1 ... 2147483 kbit/s, e.g. -b 6000, -b 6000k or -b 6M");
}

// A plain number is kbit/s, k says so again, M is Mbit/s; the result must be a
// whole number of kbit/s in the option's range.
TEST(ApplyArguments, BitrateSuffixes) {
    struct Case {
        const char* option;
        const char* value;
        std::int32_t bits;  // 0: refused
        const char* detail;
    };
    const char* b_example = ", e.g. -b 6000, -b 6000k or -b 6M";
    // Values are worked out in kbit/s before the range is checked, so 2148M is reported as
    // 2148000. 6.5M is 6500 and passes; 6.5 and 1.0005M (1000.5) are not whole and are refused,
    // not rounded. A comma ends the value, so in ,6000 nothing is left. The limit of -maxbitrate
    // is lower, 104857 kbit/s, because bit_rate_value has 18 bits in units of 400 bit/s: 262143 *
    // 400 is 104857200 bit/s.
    const Case cases[] = {
        {"-b", "6000", 6000000, ""},
        {"-b", "6000k", 6000000, ""},
        {"-b", "6000K", 6000000, ""},
        {"-b", "6M", 6000000, ""},
        {"-b", "6.5M", 6500000, ""},
        {"-b", "0.128M", 128000, ""},
        {"-b", "6M,7M", 6000000, ""},
        {"-b", " 6M kbit", 6000000, ""},
        {"-b", "+7k", 7000, ""},
        {"-maxbitrate", "9.8M", 9800000, ""},
        {"-maxbitrate", "104857k", 104857000, ""},
        {"-b", "2147.483M", 2147483000, ""},
        {"-b", "6m", 0, ": 6m is not a bitrate (M, a capital, is Mbit/s)"},
        {"-b", "6G", 0, ": 6G is not a bitrate (units: k for kbit/s, M for Mbit/s)"},
        {"-b", "6000kbps", 0, ": 6000kbps is not a bitrate (units: k for kbit/s, M for Mbit/s)"},
        {"-b", "k", 0, ": k is not a bitrate"},
        {"-b", "M6", 0, ": M6 is not a bitrate"},
        {"-b", "6.5", 0, ": 6.5 is not a whole number of kbit/s"},
        {"-b", "1.0005M", 0, ": 1.0005M is not a whole number of kbit/s"},
        {"-b", "6..5M", 0, ": 6..5M is not a bitrate (units: k for kbit/s, M for Mbit/s)"},
        {"-b", ",6000", 0, ": no bitrate is given"},
        {"-b", "2148M", 0, ": 2148000 lies outside 1 ... 2147483 kbit/s"},
        {"-b", "-6M", 0, ": -6000 lies outside 1 ... 2147483 kbit/s"},
        {"-b", "9999999999999999", 0, ": 9999999999999999 is too large for a bitrate"},
        {"-maxbitrate", "105M", 0, ": 105000 lies outside 1 ... 104857 kbit/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        EncoderSettings s;
        SetupNotes notes;
        const int status = apply_arguments(capture({c.option, c.value}), s, notes);
        const bool bitrate = std::string(c.option) == "-b";
        // Accepted rows check only the status and the rate; a refusal is checked by its status and
        // its whole text.
        if (c.bits != 0) {
            ASSERT_EQ(status, kSetupOk);
            EXPECT_EQ(bitrate ? s.bitrate : s.max_bitrate, c.bits);
            continue;
        }
        EXPECT_EQ(status, bitrate ? kStatusBadBitrate : kStatusBadMaxBitrate);
        EXPECT_EQ(notes.detail,
                  std::string(c.detail) +
                      (bitrate ? b_example : ", e.g. -maxbitrate 9800 or -maxbitrate 9.8M"));
    }
}

// Every refusal says why and what would have been right.
TEST(ApplyArguments, RefusalsSayWhyWithAnExample) {
    struct Case {
        std::vector<const char*> args;
        int status;
        const char* detail;
    };
    // Options with two values have a status for each, which tells which one was wrong. A number
    // that does not fit and a text that is no number are told apart, and nothing before a comma
    // means that no number is given. -threads refuses -1, whereas -bias and -gop limit negative
    // values.
    const Case cases[] = {
        {{"-bias", "x"}, kStatusBadBias, ": x is not a whole number, e.g. -bias 20"},
        {{"-dc_prec", "9bits"},
         kStatusBadDcPrecision,
         ": 9bits is not a whole number, e.g. -dc_prec 9"},
        {{"-dc_prec", "99999999999"},
         kStatusBadDcPrecision,
         ": 99999999999 is too large, e.g. -dc_prec 9"},
        {{"-gop", "l", "2"}, kStatusBadGopLength, ": l is not a whole number, e.g. -gop 15 2"},
        {{"-gop", "12", "two"},
         kStatusBadGopBFrames,
         ": two is not a whole number, e.g. -gop 15 2"},
        {{"-frames", "a", "10"},
         kStatusBadStartFrame,
         ": a is not a whole number, e.g. -frames 0 999"},
        {{"-frames", "0", ",1"}, kStatusBadEndFrame, ": no number is given, e.g. -frames 0 999"},
        {{"-threads", "two"}, kStatusBadThreads, ": two is not a whole number, e.g. -threads 4"},
        {{"-threads", "-1"},
         kStatusBadThreads,
         ": -1 is below 0 (0 is every processor), e.g. -threads 4"},
        {{"-cq", "high"},
         kStatusBadCq,
         ": high is not a quantizer (1 ... 31), e.g. -cq 4 or -cq 3.5"},
    };
    for (const Case& c : cases) {
        // Takes the first two entries, so a row needs at least an option and a value.
        SCOPED_TRACE(std::string(c.args[0]) + " " + c.args[1]);
        EncoderSettings s;
        SetupNotes notes;
        EXPECT_EQ(apply_arguments(capture(c.args), s, notes), c.status);
        EXPECT_EQ(notes.detail, c.detail);
    }
}

// The examples a refusal gives are values the option takes without a warning.
TEST(ApplyArguments, RefusalExamplesAreAccepted) {
    for (const char* option :
         {"-b", "-maxbitrate", "-cq", "-gop", "-bias", "-dc_prec", "-frames", "-threads"}) {
        const std::string example(option_value_example(option));
        // Without this an empty text would give no forms, and the loops below would pass without
        // checking anything.
        ASSERT_FALSE(example.empty()) << option;
        // "-b 6000, -b 6000k or -b 6M": a form starts at each option name.
        std::vector<std::vector<std::string>> forms;
        std::istringstream words(example);
        for (std::string word; words >> word;) {
            if (word == "or") continue;
            // The comma separates forms and is not part of the value, so 6000, becomes 6000.
            if (word.back() == ',') word.pop_back();
            if (word == option) forms.emplace_back();
            // Calling back() on an empty list is undefined, so a text that does not open with the
            // option name ends the test here.
            ASSERT_FALSE(forms.empty()) << example;
            forms.back().push_back(word);
        }
        for (const std::vector<std::string>& form : forms) {
            SCOPED_TRACE(::testing::PrintToString(form));
            std::vector<const char*> args;
            for (const std::string& w : form) args.push_back(w.c_str());
            EncoderSettings s;
            SetupNotes notes;
            EXPECT_EQ(apply_arguments(capture(args), s, notes), kSetupOk);
            // Success is not enough: an example outside the limits of -gop or -bias would be
            // accepted with a warning.
            EXPECT_TRUE(notes.warnings.empty());
        }
    }
    EXPECT_EQ(option_value_example("-i"), "");
}

// -cq is the INI key *CQ on the command line: one pass at a constant
// quantizer, limited to 1 ... 31, without the VBV check.
TEST(ApplyArguments, ConstantQuantizer) {
    struct Case {
        const char* value;
        bool ini_max_bitrate_mode;
        float quantizer;
        bool cq_mode;
        std::vector<std::string> warnings;
    };
    // In the last row the INI file has already chosen the maximum-bitrate mode. The option still
    // stores its quantizer and sets one pass, but cq_mode stays off and a warning says so. Values
    // outside the range are limited, not refused: 40 gives 31 and 0.5 gives 1.
    const Case cases[] = {
        {"4", false, 4.0f, true, {}},
        {"3.5", false, 3.5f, true, {}},
        {"40", false, 31.0f, true, {"-cq 40 lies outside 1 ... 31, 31 used"}},
        {"0.5", false, 1.0f, true, {"-cq 0.5 lies outside 1 ... 31, 1 used"}},
        {"4",
         true,
         4.0f,
         false,
         {"-cq 4 does not apply: *CQ_MAXBITRATE selects the maximum-bitrate mode"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EncoderSettings s;
        // Starts from two passes so that the change to one can be seen.
        s.pass_count = 2;
        s.cq_mbr_mode = c.ini_max_bitrate_mode;
        SetupNotes notes;
        ASSERT_EQ(apply_arguments(capture({"-cq", c.value}), s, notes), kSetupOk);
        EXPECT_EQ(s.pass_count, 1);
        EXPECT_FLOAT_EQ(s.cq_quant, c.quantizer);
        EXPECT_EQ(s.cq_mode, c.cq_mode);
        EXPECT_EQ(s.vbv_check, c.ini_max_bitrate_mode);
        EXPECT_EQ(notes.warnings, c.warnings);
        // No files are named in this run, so the input is incomplete in both modes; the status
        // returned shows which mode was set.
        EXPECT_EQ(required_input_status(s),
                  c.cq_mode ? kStatusInputIncompleteCq : kStatusInputIncompleteCqMaxBitrate);
    }
}

TEST(ApplyArguments, AspectRatioTexts) {
    struct Case {
        const char* text;
        int code;
    };
    // Both orders of a ratio count, so 3:4 is 4:3. The text must match as a whole apart from
    // trailing blanks; otherwise 16:9 is used. 16/9 therefore gets 3 through this fallback, not
    // because it was understood, and 4:3x gets 3 instead of 2.
    const Case cases[] = {{"1:1", 1},  {"4:3", 2},  {"3:4", 2},    {"16:9", 3},
                          {"9:16", 3}, {"2:21", 4}, {"2.21:1", 4}, {"1:2.21", 4},
                          {"16/9", 3}, {"4:3x", 3}, {"4:3 ", 2}};
    for (const Case& c : cases) {
        EncoderSettings s;
        // Starts at 1 so that the fallback to 3 can be told from a code left as it was.
        s.aspect_ratio_code = 1;
        ASSERT_EQ(run({"-aspectratio", c.text}, s), kSetupOk);
        EXPECT_EQ(s.aspect_ratio_code, c.code) << c.text;
    }
}

TEST(ApplyArguments, MinimumBitrateRecomputedEvenWithoutRates) {
    EncoderSettings s;  // 5000 / 8000 kbit/s
    // Cleared so that a recomputed value can be seen; the arguments name no rates, so the defaults
    // are used.
    s.min_bitrate = 0;
    ASSERT_EQ(run({"-i", "a.avs"}, s), kSetupOk);
    EXPECT_EQ(s.min_bitrate, minimum_bitrate(5000000, 8000000));
    ASSERT_EQ(run({"-b", "6000", "-maxbitrate", "9000"}, s), kSetupOk);
    EXPECT_EQ(s.min_bitrate, minimum_bitrate(6000000, 9000000));
}

TEST(ApplyArguments, FirstUnreadableValueStopsWithItsStatus) {
    struct Case {
        std::vector<const char*> args;
        int status;
    };
    // The first bad value in the order of application decides: with -gop, an empty length is
    // reported before the unreadable second value. -crop needs four numbers, none of them negative
    // or left out. 2147484 kbit/s is 2147484000 bit/s, above the signed 32-bit limit of
    // 2147483647. Rates of 0 or below are refused, not limited.
    const Case cases[] = {
        {{"-b", "6000x"}, kStatusBadBitrate},
        {{"-b", "k"}, kStatusBadBitrate},
        {{"-b", "-"}, kStatusBadBitrate},
        {{"-b", "2147484"}, kStatusBadBitrate},  // times 1000 does not fit
        {{"-b", "99999999999"}, kStatusBadBitrate},
        {{"-maxbitrate", "9.5"}, kStatusBadMaxBitrate},
        {{"-bias", "x"}, kStatusBadBias},
        {{"-dc_prec", "9bits"}, kStatusBadDcPrecision},
        {{"-frames", "a", "10"}, kStatusBadStartFrame},
        {{"-frames", "0", "1e3"}, kStatusBadEndFrame},
        {{"-gop", "l", "2"}, kStatusBadGopLength},
        {{"-gop", "12", "two"}, kStatusBadGopBFrames},
        {{"-gop", "", "two"}, kStatusBadGopLength},
        {{"-b", "0"}, kStatusBadBitrate},
        {{"-b", "-6000"}, kStatusBadBitrate},
        {{"-maxbitrate", "0"}, kStatusBadMaxBitrate},
        {{"-maxbitrate", "104858"}, kStatusBadMaxBitrate},  // bit_rate_value has 18 bits
        {{"-threads", "two"}, kStatusBadThreads},
        {{"-threads", "-1"}, kStatusBadThreads},
        {{"-b", ",6000"}, kStatusBadBitrate},
        {{"-dvd", "secam"}, kStatusBadDvd},
        {{"-dvdsize", "640"}, kStatusBadDvdSize},
        {{"-crop", "8,0,8"}, kStatusBadCrop},
        {{"-crop", "8,0,8,-2"}, kStatusBadCrop},
        {{"-crop", "8,,8,0"}, kStatusBadCrop},
        {{"-fit", "4.3TB"}, kStatusBadFit},
        {{"-audiokbps", "-1"}, kStatusBadAudioKbps},
    };
    for (const Case& c : cases) {
        EncoderSettings s;
        EXPECT_EQ(run(c.args, s), c.status) << c.args[0] << " " << c.args[1];
    }
}

// The DVD options; -hq and -nohq share a slot, so the later one wins.
TEST(ApplyArguments, DvdOptions) {
    EncoderSettings s;
    ASSERT_EQ(run({"-dvd", "NTSC", "-dvdsize", "704", "-crop", "8,4,16,0", "-fit", "4.3G",
                   "-audiokbps", "448", "-nohq"},
                  s),
              0);
    EXPECT_EQ(s.dvd, DvdSystem::ntsc);
    EXPECT_EQ(s.dvd_width, 704);
    EXPECT_EQ(s.crop, (std::array<int, 4>{8, 4, 16, 0}));
    // The G is decimal: 4.3 * 10^9 bytes, which does not fit into 32 bits.
    EXPECT_EQ(s.fit_bytes, 4'300'000'000);
    EXPECT_EQ(s.audio_kbps, 448);
    EXPECT_FALSE(s.quality_tools);
    // -nohq both clears the tools and records that they were refused, which differs from not
    // naming them.
    EXPECT_TRUE(s.quality_tools_refused);
    EncoderSettings later;
    ASSERT_EQ(run({"-nohq", "-hq"}, later), 0);
    EXPECT_TRUE(later.quality_tools);
    // With -hq last, the shared slot no longer holds -nohq, so no refusal is left behind.
    EXPECT_FALSE(later.quality_tools_refused);
}

TEST(ApplyArguments, NothingAfterTheFailureIsApplied) {
    EncoderSettings s;
    // Values are applied in a fixed order of steps, not in the order typed: -i and -b stand after
    // the unreadable -bias yet take effect, while -dc_prec and -chapter belong to later steps and
    // do not.
    EXPECT_EQ(run({"-matrix", "notch", "-bias", "x", "-i", "a.avs", "-dc_prec", "11", "-b", "6000",
                   "-chapter", "c.txt"},
                  s),
              kStatusBadBias);
    EXPECT_TRUE(s.input_given);         // step 1, before the failure
    EXPECT_EQ(s.bitrate, 6000000);      // step 2
    EXPECT_EQ(s.matrix_code, 3);        // step 9
    EXPECT_EQ(s.bias, 0);               // the failing step
    // An applied 11 would give code 3; 1 is what the record started with.
    EXPECT_EQ(s.dc_precision_code, 1);  // step 11, not reached
    EXPECT_TRUE(s.chapter_path.empty());

    EncoderSettings t;
    EXPECT_EQ(run({"-b", "6000x", "-maxbitrate", "9000", "-gop", "12", "2"}, t), kStatusBadBitrate);
    // The bitrate comes before these steps, so the maximum and the GOP keep their defaults.
    EXPECT_EQ(t.max_bitrate, 8000000);
    EXPECT_FALSE(t.max_bitrate_given);
    EXPECT_TRUE(t.gop_auto);
}

TEST(ApplyArguments, InterlacedTakesTheIniChoices) {
    // The record as the INI step leaves it: the field order its *TFF/*BFF lines
    // named (top otherwise), the scan it named (automatic otherwise), and the
    // scan in use derived from both.
    struct Case {
        bool ini_interlaced;
        FieldOrder ini_order;
        ScanMethod ini_scan;
        std::vector<const char*> args;
        bool interlaced;
        FieldOrder order;
        bool alternate;
    };
    // -interlaced works out the scan anew: automatic gives the alternate scan, while a scan named
    // in the INI file stays, so zigzag keeps alternate off. -nointerlaced leaves the scan in use
    // alone, so a record that the INI file made interlaced keeps the alternate scan. In the last
    // row both options share a slot; only -nointerlaced is left, and the scan is still the one
    // from the INI file.
    const Case cases[] = {
        // No INI choices, or *TFF without *INTERLACED: top field first, alternate scan.
        {false,
         FieldOrder::top,
         ScanMethod::automatic,
         {"-interlaced"},
         true,
         FieldOrder::top,
         true},
        {false,
         FieldOrder::bottom,
         ScanMethod::automatic,
         {"-interlaced"},
         true,
         FieldOrder::bottom,
         true},
        {false,
         FieldOrder::bottom,
         ScanMethod::zigzag,
         {"-interlaced"},
         true,
         FieldOrder::bottom,
         false},
        {false,
         FieldOrder::top,
         ScanMethod::alternate,
         {"-interlaced", "-bff"},
         true,
         FieldOrder::bottom,
         true},
        // -nointerlaced keeps the order and the scan.
        {true,
         FieldOrder::bottom,
         ScanMethod::automatic,
         {"-nointerlaced"},
         false,
         FieldOrder::bottom,
         true},
        {false,
         FieldOrder::top,
         ScanMethod::automatic,
         {"-nointerlaced"},
         false,
         FieldOrder::top,
         false},
        {true,
         FieldOrder::top,
         ScanMethod::automatic,
         {"-interlaced", "-nointerlaced"},
         false,
         FieldOrder::top,
         true},
    };
    for (const Case& c : cases) {
        EncoderSettings s;
        s.interlaced = c.ini_interlaced;
        s.field_order = c.ini_order;
        s.scan_method = c.ini_scan;
        // Derives the scan in use as the INI step leaves it: alternate if named, or if automatic
        // with interlaced coding.
        s.alternate_scan = c.ini_scan == ScanMethod::alternate ||
                           (c.ini_scan == ScanMethod::automatic && c.ini_interlaced);
        ASSERT_EQ(run(c.args, s), kSetupOk);
        EXPECT_EQ(s.interlaced, c.interlaced) << c.args.back();
        EXPECT_EQ(s.field_order, c.order) << c.args.back();
        EXPECT_EQ(s.alternate_scan, c.alternate) << c.args.back();
    }
}

}  // namespace
}  // namespace vomex
