#include "app/setup_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "input/frame_source.h"

namespace vomex {
namespace {

using testing::WorkerHarness;

struct CodeText {
    int code;
    const char* text;
};

// Every code of the setup's failure table with the message it must show.
constexpr CodeText kTable[] = {
    {1, "can't find libavisynth.so"},
    {2, "can't load Avisynth CreateScriptEnvironment"},
    {4, "can't load movie"},
    {5, "wrong color space, add ConvertToYV12() to script"},
    {32, "width not a multiple of 16"},
    {33, "height not a multiple of 16"},
    {34, "width > 720"},
    {35, "height > 576"},
    {131, "can't open d2v file"},
    {132, "can't load movie"},
    {133, "can't free Avisynth.dll"},
    {256, "input not complete, required input: input file, output file, maxbitrate"},
    {257, "input not complete, required input: input file, output file"},
    {258, "input not complete, required input: input file, output file, bitrate, maxbitrate"},
    {259, "can't find input file"},
    {260,
     "unknown input, accepted: .y4m, - (YUV4MPEG2 on stdin), .avs, .d2v or a video file FFmpeg "
     "reads (.mkv .mp4 .mpg .vob .ts .m2v .avi ...)"},
    {261, "invalid MPEG2 framerate"},
    {262, "can't open m2v file"},
    {263, "can't open log file"},
    {264, "no MMX detected, aborting..."},
    {266, "can't open ini file"},
    {267, "no frames to encode"},
    {268, "can't create statistics file"},
    {269, "interlaced height not a multiple of 32"},
    {270, "input is a directory"},
    {271, "can't find ini file"},
    {272, "-pulldown needs a progressive 23.976 fps source"},
    {273, "-pulldown codes progressive frames, not -interlaced"},
    {274, "can't use output file"},
    {275, "can't use log file"},
    {512, "can't process parameter -b"},
    {513, "can't process parameter -maxbitrate"},
    {514, "can't process parameter -bias"},
    {515, "can't process parameter -dc_prec"},
    {516, "can't process parameter -frames, can't read start frame"},
    {517, "can't process parameter -frames, can't read end frame"},
    {518, "error processing chapter file"},
    {519, "error opening chapter file"},
    {520, "can't find chapter file"},
    {521, "can't process parameter -gop, can't read length"},
    {522, "can't process parameter -gop, can't read # B-frames"},
    {523, "unknown option"},
    {524, "missing value"},
    {525, "unexpected argument"},
    {526, "can't process parameter -threads"},
    {527, "can't use preview file"},
    {540, "can't use progress file"},
    {541, "can't use stats file"},
};

std::vector<std::string> countdown_of(const std::string& message) {
    std::vector<std::string> lines;
    for (int k = 9; k >= 1; --k) {
        lines.push_back(" (" + std::to_string(k) + ") ERROR, " + message);
    }
    return lines;
}

void expect_program_ends(const WorkerHarness& h) {
    EXPECT_EQ(h.job.ExitState.load(), kExitRequested);
    EXPECT_EQ(h.job.JobCommand.load(), kCommandNone);
    EXPECT_EQ(h.job.exit_status.load(), kExitStatusSetupFailed);
    EXPECT_EQ(h.poster.posted.load(), 1);
}

TEST(SetupResult, EveryFailureCodeCountsDownItsMessageAndEndsTheProgram) {
    for (const CodeText& c : kTable) {
        SCOPED_TRACE(c.code);
        WorkerHarness h;
        h.job.JobCommand.store(kCommandPass1);  // must be cleared
        h.status.set(c.code);
        run_setup_result(h.ctx, h.display);
        EXPECT_EQ(h.status_lines(), countdown_of(c.text));
        EXPECT_EQ(h.clock.sleeps(), std::vector<int>(9, 1000));
        expect_program_ends(h);
    }
}

// The carried text names what failed, right after the fixed message.
TEST(SetupResult, CarriedTextFollowsTheFixedMessage) {
    const struct {
        int code;
        const char* carried;
        const char* shown;
    } cases[] = {
        {259, ": clip.y4m", "can't find input file: clip.y4m"},
        {265, ": *GOP, line 3", "can't process ini file: *GOP, line 3"},
        {523, " -frobnicate, see --help", "unknown option -frobnicate, see --help"},
        {3, "Script error", "Script error"},
        {9999, ": anything", ""},
    };
    for (const auto& c : cases) {
        SetupStatus status;
        status.set(c.code, c.carried);
        EXPECT_EQ(setup_failure_text(status), c.shown);
    }
}

TEST(SetupResult, InputCodesShowTheInputModulesMessage) {
    for (const int code : {40, 41, 42, 43, 44, 45, 46, 48, 50, 51, 52, 53, 54, 55, 56, 57}) {
        SCOPED_TRACE(code);
        const char* text = input_status_message(code);
        ASSERT_NE(text, nullptr);
        WorkerHarness h;
        h.status.set(code);
        run_setup_result(h.ctx, h.display);
        EXPECT_EQ(h.status_lines(), countdown_of(text));
        expect_program_ends(h);
    }
    // A two-pass job on standard input is refused in so many words.
    EXPECT_NE(std::string(setup_message(48)).find("standard input"), std::string::npos);
}

TEST(SetupResult, IniErrorShowsTheFailingItemRightAfterTheMessage) {
    WorkerHarness h;
    h.status.set(265, ": *BITRATE");
    run_setup_result(h.ctx, h.display);
    EXPECT_EQ(h.status_lines(), countdown_of("can't process ini file: *BITRATE"));
    expect_program_ends(h);
}

TEST(SetupResult, ScriptErrorAnnouncesThenCountsDownTheScriptText) {
    WorkerHarness h;
    h.status.set(3, "Script error: there is no function named \"Foo\"");
    std::int32_t exit_state_at_first_wait = -1;
    h.clock.on_sleep = [&](int) {
        if (exit_state_at_first_wait < 0) exit_state_at_first_wait = h.job.ExitState.load();
    };
    run_setup_result(h.ctx, h.display);
    std::vector<std::string> expected = {
        "ERROR, can't process AVS file, wait for Avisynth error message"};
    for (const std::string& line :
         countdown_of("Script error: there is no function named \"Foo\"")) {
        expected.push_back(line);
    }
    EXPECT_EQ(h.status_lines(), expected);
    std::vector<int> waits = {2000};
    waits.insert(waits.end(), 9, 1000);
    EXPECT_EQ(h.clock.sleeps(), waits);
    EXPECT_EQ(exit_state_at_first_wait, kExitInProgress);
    expect_program_ends(h);
}

TEST(SetupResult, CodesWithoutMessageEndTheProgramSilently) {
    for (int code : {-1, 6, 7, 31, 36, 39, 59, 127, 134, 255, 276, 511, 529, 100000}) {
        SCOPED_TRACE(code);
        WorkerHarness h;
        h.status.set(code);
        run_setup_result(h.ctx, h.display);
        EXPECT_TRUE(h.status_lines().empty());
        EXPECT_TRUE(h.clock.sleeps().empty());
        expect_program_ends(h);
    }
}

// The quit that interrupted the open waits in the queue and ends the job with
// its own status and message: the setup result must neither end the program
// as a setup failure (exit 1) nor start a pass.
TEST(SetupResult, AnOpenStoppedByAQuitLeavesTheEndToTheQuit) {
    WorkerHarness h;
    h.status.set(kStatusQuitRequested);
    run_setup_result(h.ctx, h.display);
    EXPECT_TRUE(h.status_lines().empty());
    EXPECT_EQ(h.job.JobCommand.load(), kCommandNone);
    EXPECT_EQ(h.job.ExitState.load(), kExitRunning);
    EXPECT_NE(h.job.exit_status.load(), kExitStatusSetupFailed);
    EXPECT_EQ(h.poster.posted.load(), 0);
}

TEST(SetupResult, SuccessStartsPassOne) {
    WorkerHarness h;
    h.status.set(0);
    run_setup_result(h.ctx, h.display);
    EXPECT_EQ(h.job.JobCommand.load(), kCommandPass1);
    EXPECT_EQ(h.job.ExitState.load(), kExitRunning);
    EXPECT_EQ(h.poster.posted.load(), 1);
    EXPECT_TRUE(h.status_lines().empty());
}

TEST(SetupStatusRecord, CarriesItsTextOneCharacterPerWord) {
    SetupStatus s;
    s.set(265, ": *GOP");
    EXPECT_EQ(s.words[0], 265);
    EXPECT_EQ(s.words[1], 6);
    EXPECT_EQ(s.words[2], ':');
    EXPECT_EQ(s.words[7], 'P');
    EXPECT_EQ(s.message(), ": *GOP");
    // A count beyond the record's room reads only what the record holds.
    s.words[1] = 100000;
    EXPECT_EQ(s.message().size(), kSetupMessageCapacity);
    s.words[1] = -4;
    EXPECT_EQ(s.message(), "");
    s.set(3, std::string(600, 'e'));
    EXPECT_EQ(s.words[1], 510);
    s.clear();
    EXPECT_EQ(s.code(), 0);
    EXPECT_EQ(s.message(), "");
}

}  // namespace
}  // namespace vomex
