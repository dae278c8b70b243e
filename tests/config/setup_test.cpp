#include "config/setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "avisynth_standin/standin_library.h"
#include "clip_generator.h"
#include "config/setup_status.h"
#include "temp_dir.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;

class RecordingReport final : public SetupReport {
  public:
    void settings_in_effect(const EncoderSettings& settings) override {
        shown = settings;
        ++times_shown;
    }
    void preview_requested() override { preview = true; }
    void status_message(std::string_view text) override {
        message = text;
        messages.emplace_back(text);
    }

    EncoderSettings shown;
    int times_shown = 0;
    bool preview = false;
    std::string message;
    std::vector<std::string> messages;
};

clipgen::ClipRecipe clip_recipe(int width, int height, int frames, int rate_num = 25,
                                int rate_den = 1) {
    clipgen::ClipRecipe clip;
    clip.width = width;
    clip.height = height;
    clip.frames = frames;
    clip.rate_num = rate_num;
    clip.rate_den = rate_den;
    clip.pattern = clipgen::Pattern::flat;
    return clip;
}

class Setup : public ::testing::Test {
  protected:
    // A small clip; the default input of most cases.
    std::string clip(const std::string& name, int width = 32, int height = 32, int frames = 10,
                     int rate_num = 25, int rate_den = 1) {
        const std::string path = dir_.path(name);
        EXPECT_TRUE(
            clipgen::write_y4m(path, clip_recipe(width, height, frames, rate_num, rate_den)));
        return path;
    }

    // Runs the setup with these arguments (after the program name); the
    // default INI file is looked for in the scratch folder.
    int run(const std::vector<std::string>& arguments) {
        std::vector<const char*> argv = {"vomex"};
        for (const std::string& a : arguments) argv.push_back(a.c_str());
        job_ = std::make_unique<JobSetup>();
        job_->arguments = capture_arguments(static_cast<int>(argv.size()), argv.data());
        job_->program_folder = dir_.folder();
        job_->stdin_fd = stdin_fd_;
        job_->provider_libraries.avisynth = {VOMEX_AVS_STANDIN};
        const int code = run_setup(*job_, status_, sink_);
        EXPECT_EQ(status_.code(), code);
        return code;
    }

    // Input, output and both bitrates: a complete two-pass job.
    std::vector<std::string> two_pass(const std::string& input) {
        return {"-i", input, "-o", dir_.path("out.m2v"), "-b", "6000", "-maxbitrate", "9000"};
    }

    const EncoderSettings& settings() const { return job_->settings; }

    // Files of the folder that are neither clips nor settings the test wrote.
    std::vector<std::string> job_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.folder())) {
            const std::string name = entry.path().filename().string();
            if (!name.ends_with(".y4m") && !name.ends_with(".ini")) names.push_back(name);
        }
        return names;
    }

    TempDir dir_;
    int stdin_fd_ = -1;
    std::unique_ptr<JobSetup> job_;
    SetupStatus status_;
    RecordingReport sink_;
};

TEST_F(Setup, StatusOfEachFailure) {
    const std::string input = clip("clip.y4m");
    const std::string out = dir_.path("out.m2v");
    const std::string missing = dir_.path("missing");
    struct Case {
        const char* name;
        std::string ini;  // default INI file; empty: none
        std::vector<std::string> arguments;
        int status;
    };
    const std::vector<Case> cases = {
        {"only input and output", "", {"-i", input, "-o", out}, kStatusInputIncompleteTwoPass},
        {"two passes without maxbitrate", "", {"-i", input, "-o", out, "-b", "6000"}, 258},
        {"constant quantizer without output", "*CQ 4\n", {"-i", input}, kStatusInputIncompleteCq},
        {"constant quantizer needs no bitrates", "*CQ 4\n", {"-i", input, "-o", out}, 0},
        {"max-bitrate mode without maxbitrate",
         "*CQ_MAXBITRATE 4\n",
         {"-i", input, "-o", out},
         kStatusInputIncompleteCqMaxBitrate},
        {"input as the last argument", "*CQ 4\n", {"-o", out, "-i"}, kStatusMissingValue},
        {"only the output", "*CQ 4\n", {"-o", out}, kStatusInputIncompleteCq},
        {"unknown option before a bad INI file", "*GOP 1\n", {"-frobnicate"}, kStatusUnknownOption},
        {"no such input", "*CQ 4\n", {"-i", missing + ".y4m", "-o", out}, kStatusInputNotFound},
        {"input nothing recognises",
         "*CQ 4\n",
         {"-i", dir_.write("clip.txt", "x"), "-o", out},
         kStatusInputNotRecognised},
        {"output folder missing",
         "*CQ 4\n",
         {"-i", input, "-o", missing + "/out.m2v"},
         kStatusCannotOpenOutput},
        {"log folder missing",
         "*CQ 4\n",
         {"-i", input, "-o", out, "-log", missing + "/x.log"},
         kStatusCannotOpenLog},
        {"a folder as input", "*CQ 4\n", {"-i", dir_.folder(), "-o", out}, kStatusInputIsFolder},
        {"-ini names a missing file",
         "",
         {"-ini", missing, "-i", input, "-o", out},
         kStatusIniNotFound},
        {"unreadable INI value", "*BITRATE abc\n", {"-i", input, "-o", out}, kStatusIniProcessing},
        {"INI file that cannot be opened",
         "",
         {"-ini", dir_.folder(), "-i", input},
         kStatusCannotOpenIni},
        {"interlaced picture 48 lines high",
         "*CQ 4\n",
         {"-i", clip("short.y4m", 64, 48), "-o", out, "-interlaced"},
         kStatusInterlacedHeight},
        {"interlaced picture 64 lines high",
         "*CQ 4\n",
         {"-i", clip("square.y4m", 64, 64), "-o", out, "-interlaced"},
         0},
        {"progressive picture 48 lines high",
         "*CQ 4\n",
         {"-i", clip("short.y4m", 64, 48), "-o", out},
         0},
        {"end before start",
         "*CQ 4\n",
         {"-i", input, "-o", out, "-frames", "100", "0"},
         kStatusNoFramesToEncode},
        {"end before the source",
         "*CQ 4\n",
         {"-i", input, "-o", out, "-frames", "-5", "-3"},
         kStatusNoFramesToEncode},
        {"-b", "", {"-i", input, "-b", "6000x"}, kStatusBadBitrate},
        {"-cq", "", {"-i", input, "-cq", "x"}, kStatusBadCq},
        {"-maxbitrate", "", {"-maxbitrate", "x"}, kStatusBadMaxBitrate},
        {"-bias", "", {"-bias", "x"}, kStatusBadBias},
        {"-dc_prec", "", {"-dc_prec", "x"}, kStatusBadDcPrecision},
        {"-frames start", "", {"-frames", "x", "5"}, kStatusBadStartFrame},
        {"-frames end", "", {"-frames", "0", "x"}, kStatusBadEndFrame},
        {"-gop length", "", {"-gop", "x", "2"}, kStatusBadGopLength},
        {"-gop B-frames", "", {"-gop", "12", "x"}, kStatusBadGopBFrames},
        {"chapter file unreadable number",
         "*CQ 4\n",
         {"-i", input, "-o", out, "-chapter", dir_.write("bad.txt", "abc\n")},
         kStatusChapterFileProcessing},
        {"chapter file cannot be opened",
         "*CQ 4\n",
         {"-i", input, "-o", out, "-chapter", dir_.folder()},
         kStatusChapterFileOpen},
        {"chapter file missing",
         "*CQ 4\n",
         {"-i", input, "-o", out, "-chapter", missing},
         kStatusChapterFileNotFound},
        {"width not a multiple of 16",
         "*CQ 4\n",
         {"-i", clip("w.y4m", 360, 288, 2), "-o", out},
         kStatusWidthNotMultipleOf16},
        {"height not a multiple of 16",
         "*CQ 4\n",
         {"-i", clip("h.y4m", 352, 280, 2), "-o", out},
         kStatusHeightNotMultipleOf16},
        {"width above 720",
         "*CQ 4\n",
         {"-i", clip("wide.y4m", 736, 576, 1), "-o", out},
         kStatusWidthTooLarge},
        {"height above 576",
         "*CQ 4\n",
         {"-i", clip("tall.y4m", 720, 592, 1), "-o", out},
         kStatusHeightTooLarge},
        {"15 frames per second",
         "*CQ 4\n",
         {"-i", clip("slow.y4m", 32, 32, 4, 15), "-o", out},
         kStatusInvalidFrameRate},
        {"23.976 frames per second",
         "*CQ 4\n",
         {"-i", clip("film.y4m", 32, 32, 4, 24000, 1001), "-o", out},
         0},
        {"two passes on standard input", "", two_pass("-"), kStatusStdinTwoPass},
        {"pulldown of a 25 fps source",
         "*CQ 4\n",
         {"-i", input, "-o", out, "-pulldown"},
         kStatusPulldownFrameRate},
        {"pulldown of a 29.97 fps source",
         "*CQ 4\n*PULLDOWN\n",
         {"-i", clip("ntsc.y4m", 32, 32, 4, 30000, 1001), "-o", out},
         kStatusPulldownFrameRate},
        {"pulldown with interlaced coding",
         "*CQ 4\n",
         {"-i", clip("film.y4m", 32, 32, 4, 24000, 1001), "-o", out, "-pulldown", "-interlaced"},
         kStatusPulldownInterlaced},
        {"pulldown of film",
         "*CQ 4\n",
         {"-i", clip("film.y4m", 32, 32, 4, 24000, 1001), "-o", out, "-pulldown"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_.path("VX.ini"));
        if (!c.ini.empty()) dir_.write("VX.ini", c.ini);
        EXPECT_EQ(run(c.arguments), c.status);
    }
}

TEST_F(Setup, IniErrorDetailIsCarried) {
    dir_.write("VX.ini", "*GOP 12\n");
    ASSERT_EQ(run({}), kStatusIniProcessing);
    EXPECT_EQ(status_.message(),
              ": *GOP, line 1: needs two whole numbers (length, B-pictures), e.g. *GOP 15 2");
}

// Failures name what is missing or wrong; adjusted values are shown as
// warnings before the job starts, ahead of the start message.
TEST_F(Setup, FailuresNameWhatIsWrongAndWarningsComeFirst) {
    const std::string input = clip("clip.y4m");
    const std::string out = dir_.path("out.m2v");
    ASSERT_EQ(run({"-i", input, "-o", out, "-b", "6000"}), kStatusInputIncompleteTwoPass);
    EXPECT_EQ(status_.message(), "; missing: maxbitrate (-maxbitrate)");
    ASSERT_EQ(run({"-i", dir_.path("none.y4m"), "-o", out, "-b", "6000", "-maxbitrate", "9000"}),
              kStatusInputNotFound);
    EXPECT_EQ(status_.message(), ": " + dir_.path("none.y4m"));
    ASSERT_EQ(
        run({"-i", clip("wide.y4m", 736, 576, 1), "-o", out, "-b", "6000", "-maxbitrate", "9000"}),
        kStatusWidthTooLarge);
    EXPECT_EQ(status_.message(),
              ": the input is 736x576, pictures are at most 720x576; scale it, e.g. ffmpeg -vf "
              "scale=720:576, or let -dvd pal or -dvd ntsc do it");

    dir_.write("VX.ini", "*CQ 40\n");
    sink_.messages.clear();
    ASSERT_EQ(run({"-i", input, "-o", out, "-bias", "150"}), 0);
    const std::vector<std::string> expected = {
        " warning, line 1: *CQ 40 lies outside 1 ... 31, 31 used",
        " warning, -bias 150 lies outside 0 ... 100, 100 used",
        // The DVD guard's, after the settings' own.
        " warning, DVD-Video: 32x32 is not a DVD-Video picture size (720, 704 or 352 x 576 or "
        "480, or 352x288 or 352x240); -dvd pal or -dvd ntsc scales it",
        " warning, DVD-Video: *CQ codes without the maximum-bitrate check, so the stream may break the VBV "
        "buffer its header promises; *CQ_MAXBITRATE keeps it",
        " input using arguments and ini file"};
    EXPECT_EQ(sink_.messages, expected);
    EXPECT_EQ(job_->warnings.size(), 4u);
}

// Without -aspectratio or *ASPECT, a source shown at 4:3 or 16:9 keeps that
// aspect; any other keeps the default, and a given ratio always wins.
TEST_F(Setup, AspectComesFromTheSourceUnlessGiven) {
    struct Case {
        const char* what;
        int width, height;
        const char* sample_aspect;
        std::string ini;
        std::vector<std::string> extra;
        int code;
        AspectOrigin origin;
    };
    const Case cases[] = {
        {"PAL 4:3 samples", 720, 576, "16:15", "", {}, 2, AspectOrigin::source},
        {"PAL 16:9 samples", 720, 576, "64:45", "", {}, 3, AspectOrigin::source},
        {"NTSC 4:3 samples", 720, 480, "8:9", "", {}, 2, AspectOrigin::source},
        {"square 640x480", 640, 480, "1:1", "", {}, 2, AspectOrigin::source},
        {"unknown samples taken as square", 640, 480, "0:0", "", {}, 2, AspectOrigin::source},
        {"square 720x576 is neither", 720, 576, "1:1", "", {}, 3, AspectOrigin::default_value},
        {"-aspectratio wins",
         720,
         576,
         "16:15",
         "",
         {"-aspectratio", "16:9"},
         3,
         AspectOrigin::given},
        {"*ASPECT wins", 720, 576, "16:15", "*ASPECT 16:9\n", {}, 3, AspectOrigin::given},
    };
    for (const Case& c : cases) {
        clipgen::ClipRecipe recipe = clip_recipe(c.width, c.height, 4);
        recipe.sample_aspect = c.sample_aspect;
        const std::string input = dir_.path("aspect.y4m");
        ASSERT_TRUE(clipgen::write_y4m(input, recipe));
        dir_.write("VX.ini", c.ini);
        std::vector<std::string> args = two_pass(input);
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(run(args), 0) << c.what;
        EXPECT_EQ(settings().aspect_ratio_code, c.code) << c.what;
        EXPECT_EQ(settings().aspect_origin, c.origin) << c.what;
    }
}

// Each setting that makes a stream DVD-Video cannot carry is warned about and
// coded as asked; a DVD-legal job draws no warning.
TEST_F(Setup, DvdGuardWarnsAboutWhatDvdVideoCannotCarry) {
    struct Case {
        const char* what;
        clipgen::ClipRecipe clip;
        std::string ini;
        std::vector<std::string> args;  // after -i and -o
        std::string warning;            // empty: none at all
    };
    const auto pal = clip_recipe(720, 576, 4);
    auto ntsc = clip_recipe(720, 480, 4, 30000, 1001);
    auto tff = pal;
    tff.interlace = 't';
    const Case cases[] = {
        {"DVD-legal", pal, "", {"-b", "6000", "-maxbitrate", "9800"}, ""},
        {"size",
         clip_recipe(704, 400, 4),
         "",
         {"-b", "6000", "-maxbitrate", "9000"},
         "704x400 is not a DVD-Video picture size (720, 704 or 352 x 576 or 480, or 352x288 or "
         "352x240); -dvd pal or -dvd ntsc scales it"},
        {"size of the other system",
         clip_recipe(720, 576, 4, 30000, 1001),
         "",
         {"-b", "6000", "-maxbitrate", "9000"},
         "720x576 is not a NTSC picture size, but the frame rate is NTSC's"},
        {"rate",
         clip_recipe(720, 480, 4, 30, 1),
         "",
         {"-b", "6000", "-maxbitrate", "9000"},
         "a frame rate of 30 fps is not a DVD-Video rate (25, 29.97, or 23.976 with -pulldown); "
         "-dvd pal or -dvd ntsc takes it or says what to do"},
        {"film without pulldown",
         clip_recipe(720, 480, 4, 24000, 1001),
         "",
         {"-b", "6000", "-maxbitrate", "9000"},
         "23.976 fps is a DVD-Video rate only with -pulldown"},
        {"maximum",
         pal,
         "",
         {"-b", "6000", "-maxbitrate", "20000"},
         "-maxbitrate 20000 kbit/s is above DVD-Video's 9800 kbit/s, more than a DVD player "
         "reads in time"},
        {"PAL group",
         pal,
         "",
         {"-b", "6000", "-maxbitrate", "9000", "-gop", "18", "2"},
         "-gop 18 shows 36 fields per group, above the PAL DVD limit of 15 frames (30 fields)"},
        {"NTSC group",
         ntsc,
         "",
         {"-b", "6000", "-maxbitrate", "9000", "-gop", "21", "2"},
         "-gop 21 shows 42 fields per group, above the NTSC DVD limit of 18 frames (36 fields)"},
        {"average above the maximum",
         pal,
         "",
         {"-b", "9000", "-maxbitrate", "6000"},
         "-b 9000 kbit/s is above -maxbitrate 6000 kbit/s: the stream will average just under "
         "6000 kbit/s, not 9000 kbit/s"},
        {"quantizer without the maximum",
         pal,
         "*CQ 4\n",
         {},
         "*CQ codes without the maximum-bitrate check, so the stream may break the VBV buffer "
         "its header promises; *CQ_MAXBITRATE keeps it"},
        {"no VBV check",
         pal,
         "*NOVBV\n",
         {"-b", "6000", "-maxbitrate", "9000"},
         "*NOVBV codes without the VBV check, so the stream may break the buffer its header "
         "promises"},
        {"interlaced source coded progressive",
         tff,
         "",
         {"-b", "6000", "-maxbitrate", "9000"},
         "the source is interlaced (TFF) but coded progressive, which mixes its fields; "
         "-interlaced -tff codes it as it is"},
    };
    for (const Case& c : cases) {
        const std::string input = dir_.path("guard.y4m");
        ASSERT_TRUE(clipgen::write_y4m(input, c.clip));
        dir_.write("VX.ini", c.ini);
        std::vector<std::string> args = {"-i", input, "-o", dir_.path("out.m2v")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        sink_.messages.clear();
        ASSERT_EQ(run(args), 0) << c.what;
        if (c.warning.empty()) {
            EXPECT_TRUE(job_->warnings.empty()) << c.what << ": " << job_->warnings.front();
            continue;
        }
        const std::string warning = "DVD-Video: " + c.warning;
        EXPECT_EQ(job_->warnings, std::vector<std::string>{warning}) << c.what;
        // Shown with the other setup warnings.
        EXPECT_NE(std::find(sink_.messages.begin(), sink_.messages.end(), " warning, " + warning),
                  sink_.messages.end())
            << c.what;
    }
}

// With -dvd the same settings are held to DVD-Video's rules instead.
TEST_F(Setup, DvdHoldsTheSettingsToDvdVideo) {
    clipgen::ClipRecipe wide = clip_recipe(720, 576, 4);
    wide.sample_aspect = "64:45";
    const std::string input = dir_.path("dvd.y4m");
    ASSERT_TRUE(clipgen::write_y4m(input, wide));
    dir_.write("VX.ini", "*NOVBV\n");
    ASSERT_EQ(run({"-i", input, "-o", dir_.path("out.m2v"), "-dvd", "pal", "-b", "12000",
                   "-maxbitrate", "20000", "-gop", "18", "2", "-dc_prec", "11"}),
              0);
    EXPECT_EQ(settings().max_bitrate, 9'800'000);
    EXPECT_EQ(settings().bitrate, 9'800'000);
    EXPECT_EQ(settings().gop_length, 15);
    EXPECT_TRUE(settings().vbv_check);
    EXPECT_EQ(settings().dc_precision_code, 2);
    EXPECT_TRUE(settings().quality_tools);
    EXPECT_EQ(job_->warnings,
              (std::vector<std::string>{
                  "-maxbitrate 20000 kbit/s is above DVD-Video's 9800 kbit/s, 9800 kbit/s used",
                  "-b 12000 kbit/s is above the maximum of 9800 kbit/s, 9800 kbit/s used",
                  "-gop 18 is longer than -dvd pal allows, 15 used",
                  "-dvd pal keeps the VBV check on, *NOVBV not used",
                  "-dvd pal codes intra DC precision in 10 bits, not 11"}));

    // No maximum given: DVD-Video's; a quantizer job gets the maximum-bitrate check.
    dir_.write("VX.ini", "*CQ 3\n");
    ASSERT_EQ(run({"-i", input, "-o", dir_.path("out.m2v"), "-dvd", "ntsc", "-nohq"}),
              kStatusDvdFrameRate);
    ASSERT_EQ(run({"-i", input, "-o", dir_.path("out.m2v"), "-dvd", "pal", "-nohq"}), 0);
    EXPECT_EQ(settings().max_bitrate, 9'800'000);
    EXPECT_TRUE(settings().cq_mbr_mode);
    EXPECT_FALSE(settings().cq_mode);
    EXPECT_FLOAT_EQ(settings().cq_mbr_quant, 3.0f);
    EXPECT_FALSE(settings().quality_tools);
    EXPECT_EQ(settings().target_text,
              "DVD PAL, 720x576 16:9 from 720x576 (not scaled), progressive");
    EXPECT_EQ(job_->warnings,
              std::vector<std::string>{"-dvd pal codes *CQ 3.00 with the maximum-bitrate check, as "
                                       "*CQ_MAXBITRATE"});
}

TEST_F(Setup, CompleteTwoPassJob) {
    ASSERT_EQ(run(two_pass(clip("clip.y4m", 48, 32, 12))), 0);
    const EncoderSettings& s = settings();
    EXPECT_EQ(s.width, 48);
    EXPECT_EQ(s.height, 32);
    EXPECT_EQ(s.mb_count, 6);
    EXPECT_EQ(s.source_frame_count, 12);
    EXPECT_EQ(s.frame_count, 12);
    EXPECT_EQ(s.frame_rate_code, 3);
    EXPECT_EQ(s.pass_count, 2);
    EXPECT_EQ(s.bitrate_class, 6);  // 6,000,000 / 6 macroblocks
    EXPECT_EQ(s.bitrate_threshold, 0);
    EXPECT_EQ(s.input_kind, InputKind::y4m);
    EXPECT_FALSE(job_->source_is_stream);
    // Nothing appears under the output name before the job has finished, and
    // the private statistics file has no name at all.
    EXPECT_FALSE(fs::exists(s.output_path));
    EXPECT_EQ(job_->output.landing, OutputLanding::replace_at_end);
    ASSERT_TRUE(job_->stats.file.is_open());
    EXPECT_EQ(job_->stats.path, s.stats_path);
    EXPECT_EQ(job_files(), std::vector<std::string>{});
    EXPECT_EQ(job_->frame_store.slot(3).luma_size, 48 * 32);
    EXPECT_EQ(job_->frame_store.slot(3).y_position, 1 + 2 * 48 * 32);
    EXPECT_EQ(job_->quant_tables.intra_matrix, s.intra_matrix);
    EXPECT_EQ(job_->start_message, " input using arguments");
    EXPECT_EQ(sink_.message, " input using arguments");
}

TEST_F(Setup, FrameRangeAgainstA500FrameSource) {
    const std::string input = clip("long.y4m", 16, 16, 500);
    struct Case {
        const char* start;
        const char* end;
        int status, first, last;
    };
    const Case cases[] = {
        {"0", "0", 0, 0, 499},
        {"400", "900", 0, 400, 499},
        {"100", "0", kStatusNoFramesToEncode, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = two_pass(input);
        args.insert(args.end(), {"-frames", c.start, c.end});
        ASSERT_EQ(run(args), c.status) << c.start << " " << c.end;
        if (c.status != 0) continue;
        EXPECT_EQ(settings().start_frame, c.first);
        EXPECT_EQ(settings().end_frame, c.last);
        EXPECT_EQ(settings().frame_count, c.last - c.first + 1);
    }
}

TEST_F(Setup, VeryShortJobsRunOnePass) {
    struct Case {
        int frames;
        std::string ini;
        int passes;
        float quant;
        bool cq_mode, cq_mbr_mode;
    };
    const Case cases[] = {
        {3, "", 1, 5.0f, false, false},
        {2, "", 1, 5.0f, false, false},
        {1, "", 1, 4.0f, false, false},
        {4, "", 2, 4.0f, false, false},
        {3, "*CQ 7\n", 1, 7.0f, true, false},
        {3, "*CQ 7\n*CQ_MAXBITRATE 9\n", 1, 7.0f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        SCOPED_TRACE(c.ini);
        fs::remove(dir_.path("VX.ini"));
        if (!c.ini.empty()) dir_.write("VX.ini", c.ini);
        const std::string input =
            clip("short" + std::to_string(c.frames) + ".y4m", 16, 16, c.frames);
        const std::vector<std::string> args = {
            "-i", input,  "-o",          dir_.path("short" + std::to_string(c.frames) + ".m2v"),
            "-b", "6000", "-maxbitrate", "9000"};
        ASSERT_EQ(run(args), 0);
        EXPECT_EQ(settings().pass_count, c.passes);
        EXPECT_FLOAT_EQ(settings().cq_quant, c.quant);
        EXPECT_EQ(settings().cq_mode, c.cq_mode);
        EXPECT_EQ(settings().cq_mbr_mode, c.cq_mbr_mode);
        EXPECT_EQ(job_->stats.file.is_open(), c.passes == 2);
        // The window shows the pass count finally in force.
        EXPECT_EQ(sink_.shown.pass_count, c.passes);
    }
}

TEST_F(Setup, ExistingLogIsAppendedAfterASeparator) {
    dir_.write("VX.ini", "*CQ 4\n");
    const std::string log = dir_.write("job.log", "earlier job\n");
    ASSERT_EQ(run({"-i", clip("clip.y4m"), "-o", dir_.path("out.m2v"), "-log", log}), 0);
    ASSERT_TRUE(is_open(job_->log));
    write_log_text(job_->log, "next job\n");
    close_log_file(job_->log);
    const std::string rule(50, '=');
    EXPECT_EQ(read_file(log), "earlier job\n\n\n" + rule + "\n" + rule + "\nnext job\n");
}

TEST_F(Setup, FileNamesKeepTheirCase) {
    dir_.write("VX.ini", "*CQ 4\n");
    const std::string input = clip("Clip.Y4M");
    const std::string output = dir_.path("Out.M2V");
    ASSERT_EQ(run({"-i", input, "-o", output}), 0);
    EXPECT_EQ(settings().input_path, input);
    EXPECT_EQ(settings().output_path, output);
    EXPECT_EQ(job_->output.final_path, output);
}

TEST_F(Setup, StartMessageNamesTheSources) {
    const std::string input = clip("clip.y4m");
    const std::string out = dir_.path("out.m2v");
    const std::string ini = "*CQ 4\n*INFILE " + input + "\n*OUTFILE " + out + "\n";
    // Default INI file only, no arguments.
    dir_.write("VX.ini", ini);
    ASSERT_EQ(run({}), 0);
    EXPECT_EQ(sink_.message, " input using ini file");
    // Arguments and an INI file.
    ASSERT_EQ(run({"-gop", "12", "2"}), 0);
    EXPECT_EQ(sink_.message, " input using arguments and ini file");
    // An INI file named with -ini counts even when it sets nothing.
    fs::remove(dir_.path("VX.ini"));
    ASSERT_EQ(run({"-ini", dir_.write("empty.ini", ""), "-i", input, "-o", out, "-b", "1",
                   "-maxbitrate", "2"}),
              0);
    EXPECT_TRUE(settings().ini_used);
    EXPECT_EQ(sink_.message, " input using arguments and ini file");
}

TEST_F(Setup, SettingsReportedAsTheyEndUp) {
    dir_.write("VX.ini",
               "*CQ 4\n*GOP 9 1\n*CLOSEDGOPS\n*INTERLACED\n*BFF\n*BIAS 7\n*PREVIEW\n"
               "*PROFILE GOOD\n*ASPECT 4:3\n*NOSCD\n*CHAPTER 1\n5\n*LASTIFRAME\n");
    const std::string input = clip("clip.y4m");
    const std::string out = dir_.path("out.m2v");
    ASSERT_EQ(run({"-i", input, "-o", out, "-matrix", "qlb", "-dc_prec", "10"}), 0);
    // Reported after the command line and again once the chapters are known.
    EXPECT_EQ(sink_.times_shown, 2);
    const EncoderSettings& shown = sink_.shown;
    EXPECT_EQ(shown.input_path, input);
    EXPECT_EQ(shown.output_path, out);
    EXPECT_EQ(shown.pass_count, 1);
    EXPECT_TRUE(shown.cq_mode);
    EXPECT_EQ(shown.profile, 3);
    EXPECT_EQ(shown.aspect_ratio_code, 2);
    EXPECT_FALSE(shown.gop_auto);
    EXPECT_EQ(shown.gop_length, 9);
    EXPECT_EQ(shown.b_frames, 1);
    EXPECT_TRUE(shown.closed_gops);
    EXPECT_FALSE(shown.scene_change_detection);
    EXPECT_EQ(shown.dc_precision_code, 2);
    EXPECT_TRUE(shown.interlaced);
    EXPECT_EQ(shown.field_order, FieldOrder::bottom);
    EXPECT_EQ(shown.source_field_order, "progressive");  // the clip's own, shown beside
    EXPECT_EQ(shown.bias, 7);
    EXPECT_EQ(shown.chapter_count, 2);  // INI mark and last frame
    EXPECT_TRUE(sink_.preview);
}

TEST_F(Setup, ChapterFileReplacesIniMarksAndLastFrameIsAdded) {
    dir_.write("VX.ini", "*CHAPTER 2\n10\n20\n*LASTIFRAME\n");
    const std::string chapters = dir_.write("chapters.txt", "*chapter\n100\n");
    ASSERT_EQ(run({"-i", clip("long.y4m", 16, 16, 500), "-o", dir_.path("out.m2v"), "-b", "6000",
                   "-maxbitrate", "9000", "-chapter", chapters}),
              0);
    const EncoderSettings& s = settings();
    EXPECT_EQ(s.chapter_count, 2);
    EXPECT_EQ(s.chapter_marks[10], 0);
    EXPECT_EQ(s.chapter_marks[20], 0);
    EXPECT_EQ(s.chapter_marks[100], 1);
    EXPECT_EQ(s.chapter_marks[499], 1);
}

TEST_F(Setup, TimeCodeOfTheFirstGroup) {
    struct Case {
        int rate_num, rate_den, frames;
    };
    // 1:00:00;00 in drop-frame: 54 of the 60 minutes skip two labels.
    const Case cases[] = {{25, 1, 90'000}, {30000, 1001, 107'892}};
    dir_.write("VX.ini", "*CQ 4\n*TIMECODE 1 0 0 0\n");
    for (const Case& c : cases) {
        ASSERT_EQ(run({"-i", clip("clip.y4m", 32, 32, 4, c.rate_num, c.rate_den), "-o",
                       dir_.path("out.m2v")}),
                  0);
        EXPECT_EQ(settings().timecode_start_frames, c.frames) << c.rate_num;
    }
}

// At 29.97 *TIMECODE is a drop-frame label: one the count never shows is
// refused with its line; every other rate keeps every label.
TEST_F(Setup, DropFrameStartLabelsMustExist) {
    struct Case {
        const char* timecode;
        int rate_num, rate_den;
        int status;
        int frames;  // when accepted
    };
    const Case cases[] = {
        {"0 1 0 0", 30000, 1001, 265, 0},      // ;00 of minute 1
        {"0 1 0 1", 30000, 1001, 265, 0},      // ;01 of minute 1
        {"0 0 60 1", 30000, 1001, 265, 0},     // the same label, carried over
        {"0 1 0 2", 30000, 1001, 0, 1800},     // the first label of minute 1
        {"0 10 0 0", 30000, 1001, 0, 17'982},  // every tenth minute keeps ;00
        {"0 12 0 1", 30000, 1001, 265, 0},
        {"0 1 0 0", 25, 1, 0, 1500},  // non-drop rates keep every label
        {"0 1 0 0", 60000, 1001, 0, 3600},
        {"0 1 0 0", 24000, 1001, 0, 1440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.timecode) + " at " + std::to_string(c.rate_num));
        dir_.write("VX.ini", std::string("*CQ 4\n\n*TIMECODE ") + c.timecode + "\n");
        const int status = run({"-i", clip("clip.y4m", 32, 32, 4, c.rate_num, c.rate_den), "-o",
                                dir_.path("out.m2v")});
        ASSERT_EQ(status, c.status);
        if (status == 0) {
            EXPECT_EQ(settings().timecode_start_frames, c.frames);
        } else {
            EXPECT_TRUE(status_.message().starts_with(": *TIMECODE, line 3: "))
                << status_.message();
            EXPECT_NE(status_.message().find("does not exist in drop-frame time code"),
                      std::string::npos);
        }
    }
}

// Film with pulldown: a 29.97 stream whose time codes count display frames
// at 30, while the pictures keep the film's rate; the refusal names the rate
// and a fixed group longer than a DVD allows is kept with a warning.
TEST_F(Setup, PulldownTakesFilmToTheNtscRate) {
    const std::string film = clip("film.y4m", 32, 32, 4, 24000, 1001);
    const std::string out = dir_.path("out.m2v");
    dir_.write("VX.ini", "*CQ 4\n*TIMECODE 1 0 0 0\n");
    ASSERT_EQ(run({"-i", film, "-o", out, "-pulldown", "-gop", "15", "2"}), 0);
    EXPECT_TRUE(settings().pulldown);
    EXPECT_EQ(settings().frame_rate_code, 4);
    EXPECT_DOUBLE_EQ(settings().frame_rate, 24000.0 / 1001.0);
    EXPECT_EQ(settings().timecode_start_frames, 107'892);
    const auto gop_warnings = [&] {
        std::vector<std::string> found;
        for (const std::string& w : job_->warnings) {
            if (w.starts_with("-gop")) found.push_back(w);
        }
        return found;
    };
    EXPECT_EQ(gop_warnings(),
              std::vector<std::string>{"-gop 15 shows up to 38 fields per group with -pulldown, "
                                       "outside the DVD limit of 36; coded as asked"});
    ASSERT_EQ(run({"-i", film, "-o", out, "-pulldown", "-gop", "14", "2"}), 0);
    EXPECT_TRUE(gop_warnings().empty());

    ASSERT_EQ(run({"-i", clip("pal.y4m"), "-o", out, "-pulldown"}), kStatusPulldownFrameRate);
    EXPECT_EQ(status_.message(),
              ": the input runs at 25/1 frames per second; pulldown takes 24000/1001 film to "
              "29.97 (a 29.97 source needs none)");
}

TEST_F(Setup, StandardInputIsAStreamOfUnknownLength) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE* writer = ::fdopen(fds[1], "wb");
    ASSERT_NE(writer, nullptr);
    // Ten 32 x 32 frames fit the pipe's buffer, so no reader is needed yet.
    ASSERT_TRUE(clipgen::write_y4m(writer, clip_recipe(32, 32, 10)));
    std::fclose(writer);
    stdin_fd_ = fds[0];
    dir_.write("VX.ini", "*CQ 4\n");
    const int code = run({"-i", "-", "-o", dir_.path("out.m2v"), "-frames", "0", "0"});
    ::close(fds[0]);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(job_->source_is_stream);
    EXPECT_EQ(settings().source_frame_count, kMaxSourceFrames);
    EXPECT_EQ(settings().end_frame, kLastChapterFrame);
    EXPECT_EQ(settings().width, 32);
}

TEST_F(Setup, AvisynthScriptsThroughTheProviderLibrary) {
    const standin::StandinLibrary library(VOMEX_AVS_STANDIN);
    dir_.write("VX.ini", "*CQ 4\n");
    const std::string out = dir_.path("out.m2v");
    struct Case {
        const char* name;
        std::string script;
        int status;
        std::string message;  // carried in the record
    };
    const std::vector<Case> cases = {
        {"script error", "error Script error: syntax error\\n(job.avs, line 2)\n", 3,
         "Script error: syntax error\n(job.avs, line 2)"},
        {"audio only", "audio_only\n", 4, ""},
        {"RGB", "pixel_type rgb32\n", 5, ""},
        {"height not a multiple of 16", "size 176 136\n", 33,
         ": the input is 176x136, width and height must be multiples of 16 up to 720x576; crop "
         "or scale it, e.g. ffmpeg -vf scale=720:576"},
        {"a clip", "size 352 288\nframes 30\nrate 30000 1001\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = dir_.write("Job.AVS", c.script);
        EXPECT_EQ(run({"-i", script, "-o", out}), c.status);
        EXPECT_EQ(status_.message(), c.message);
    }
    EXPECT_EQ(settings().input_kind, InputKind::avs);
    EXPECT_EQ(settings().width, 352);
    EXPECT_EQ(settings().height, 288);
    EXPECT_EQ(settings().source_frame_count, 30);
    EXPECT_EQ(settings().frame_rate_code, 4);
    EXPECT_TRUE(source_is_script(*job_));

    // Before each pass the script is imported again; the job can go on only
    // with a clip of the picture size it was set up for.
    const std::string script = dir_.path("Job.AVS");
    EXPECT_TRUE(reopen_source(*job_));
    dir_.write("Job.AVS", "size 320 240\n");
    EXPECT_FALSE(reopen_source(*job_));
    dir_.write("Job.AVS", "error Script error: syntax error\n");
    EXPECT_FALSE(reopen_source(*job_));
    dir_.write("Job.AVS", "size 352 288\nframes 10\n");
    EXPECT_TRUE(reopen_source(*job_));
    job_.reset();
    library.expect_all_released();
}

TEST_F(Setup, OnlyScriptsAreImportedAgain) {
    dir_.write("VX.ini", "*CQ 4\n");
    ASSERT_EQ(run({"-i", clip("clip.y4m"), "-o", dir_.path("out.m2v")}), 0);
    EXPECT_FALSE(source_is_script(*job_));
}

}  // namespace
}  // namespace vomex
