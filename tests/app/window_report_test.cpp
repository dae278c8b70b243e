#include "app/window_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "app/controls.h"
#include "app/plain_status_view.h"
#include "harness.h"

namespace vomex {
namespace {

using testing::WorkerHarness;

EncoderSettings one_pass_cq_settings() {
    EncoderSettings s;
    s.input_path = "in.y4m";
    s.output_path = "out.m2v";
    s.pass_count = 1;
    s.cq_mode = true;
    s.max_bitrate = 9'000'000;
    s.profile = 3;
    s.aspect_ratio_code = 2;
    s.gop_auto = false;
    s.gop_length = 9;
    s.b_frames = 1;
    s.closed_gops = true;
    s.scene_change_detection = false;
    s.vbv_check = false;
    s.dc_precision_code = 2;
    s.alternate_scan = true;
    s.interlaced = true;
    s.field_order = FieldOrder::bottom;
    s.bias = 7;
    s.chapter_count = 2;
    return s;
}

GroupReport group(int pictures, float cpu, int percent) {
    GroupReport g;
    g.pictures_coded = pictures;
    g.i_pictures = 2;
    g.p_pictures = 5;
    g.b_pictures = pictures - 7;
    g.current_fps = 187;
    g.recent_fps = 187.4;
    g.pass_seconds = cpu;
    g.time_left_seconds = 3725;
    g.job_time_left_seconds = 3725;
    g.percent = percent;
    g.gop = {12, 2, false};
    return g;
}

TEST(WindowReport, TimeAndPercentFormats) {
    EXPECT_EQ(format_duration(0), " 0:00:00");
    EXPECT_EQ(format_duration(3725), " 1:02:05");
    EXPECT_EQ(format_duration(36000), "10:00:00");
    EXPECT_EQ(format_duration(-4), " 0:00:00");
    EXPECT_EQ(format_percent(7), "  7%");
    EXPECT_EQ(format_percent(100), "100%");
}

// An aspect taken from the source says so; a given or default one does not.
TEST(WindowReport, AspectFromTheSourceIsMarked) {
    WorkerHarness h;
    EncoderSettings s = one_pass_cq_settings();
    s.aspect_ratio_code = 3;
    s.aspect_origin = AspectOrigin::source;
    h.report.settings_in_effect(s);
    EXPECT_EQ(h.window.text(control::kAspect), "16:9 (source)");
    s.aspect_origin = AspectOrigin::given;
    h.report.settings_in_effect(s);
    EXPECT_EQ(h.window.text(control::kAspect), "16:9");
}

TEST(WindowReport, OnePassConstantQuantizerJob) {
    WorkerHarness h;
    h.report.settings_in_effect(one_pass_cq_settings());
    h.report.preview_requested();
    h.report.pass_started(PassKind::constant_quantizer, 250);
    GroupReport g = group(24, 2.0f, 10);
    g.bitrates = GroupBitrates{5'023'999, 4'100'000, 6'200'500, 5023};
    g.gop = {9, 1, true};
    h.report.group_finished(g);
    h.report.encode_finished(3725);

    const std::map<int, std::string> expected = {
        {control::kInputFile, "in.y4m"},
        {control::kOutputFile, "out.m2v"},
        {control::kBitrate, "NA"},
        {control::kMaxBitrate, "NA"},
        {control::kProfile, "normal"},
        {control::kAspect, "4:3"},
        {control::kGop, " 9-1, closed"},
        {control::kSceneChange, "no"},
        {control::kVbvCheck, "no"},
        {control::kMatrix, "MPEG"},
        {control::kDcPrec, "10"},
        {control::kScan, "ALTERNATE"},
        {control::kInterlaced, "yes"},
        {control::kFieldOrder, "BFF"},
        {control::kBias, "7"},
        {control::kChapters, "2"},
        {control::kPassText, "CQ, one pass"},
        {control::kStatisticsTitle, " encoding statistics pass 1"},
        {control::kFramesToEncode, "250  frames"},
        {control::kFramesCoded, "      24"},
        {control::kIFrames, "       2"},
        {control::kPFrames, "       5"},
        {control::kBFrames, "      17"},
        {control::kCurrentFps, "     187"},
        {control::kAverageFps, "      12"},  // round(24 / 2.0)
        {control::kTimeLeft, " 1:02:05"},
        {control::kTimeUsed, " 0:00:02"},
        {control::kCurrentBitrate, "    5023"},
        {control::kMinimumBitrate, "    4100"},
        {control::kMaximumBitrate, "    6200"},
        {control::kAverageBitrate, "    5023"},
        {control::kVbvUnderflows, ""},  // no VBV check in this mode
        {control::kGopLength, "9"},
        {control::kGopBFrames, "1"},
        {control::kGopClosed, "closed"},
        {control::kProgressPercent, " 10%"},
        {control::kPass1Time, ""},
        {control::kTotalTime, " 1:02:05"},
    };
    for (const auto& [id, text] : expected) EXPECT_EQ(h.window.text(id), text) << id;
    EXPECT_EQ(h.window.value(control::kProgressBar), 10);
    EXPECT_TRUE(h.window.checked(control::kPreviewOn));
    EXPECT_EQ(h.window.preview_on.load(), 1);
    EXPECT_TRUE(h.report.preview_on());
}

TEST(WindowReport, TwoPassJob) {
    WorkerHarness h;
    EncoderSettings s = one_pass_cq_settings();
    s.pass_count = 2;
    s.cq_mode = false;
    s.bitrate = 6'000'000;
    s.gop_auto = true;
    s.closed_gops = false;
    s.interlaced = false;
    s.profile = 4;
    s.aspect_ratio_code = 4;
    h.report.settings_in_effect(s);
    EXPECT_EQ(h.window.text(control::kBitrate), "6000");
    EXPECT_EQ(h.window.text(control::kMaxBitrate), "9000");
    EXPECT_EQ(h.window.text(control::kGop), "auto");
    EXPECT_EQ(h.window.text(control::kFieldOrder), "NA");
    EXPECT_EQ(h.window.text(control::kInterlaced), "no");
    s.source_field_order = "TFF";  // found in the source, shown beside the coding choice
    h.report.settings_in_effect(s);
    EXPECT_EQ(h.window.text(control::kInterlaced), "no (source TFF)");
    EXPECT_EQ(h.window.text(control::kProfile), "best");
    EXPECT_EQ(h.window.text(control::kAspect), "2.21:1");
    s.quality_tools = true;
    h.report.settings_in_effect(s);
    EXPECT_EQ(h.window.text(control::kProfile), "best, hq");
    s.closed_gops = true;
    h.report.settings_in_effect(s);
    EXPECT_EQ(h.window.text(control::kGop), "auto, closed");

    h.report.pass_started(PassKind::first_of_two, 100);
    h.report.group_finished(group(100, 0.0f, 100));
    EXPECT_EQ(h.window.text(control::kAverageFps), "       0");  // no time measured
    EXPECT_EQ(h.window.text(control::kCurrentBitrate), "");      // pass 1 knows no bitrates
    EXPECT_EQ(h.window.text(control::kGopBFrames), "2");
    EXPECT_EQ(h.window.text(control::kGopClosed), "open");
    h.report.pass_finished(1, 61);
    EXPECT_EQ(h.window.text(control::kPass1Time), " 0:01:01");

    h.report.pass_started(PassKind::intermediate, 0);
    EXPECT_EQ(h.window.text(control::kPassText), "intermediate pass");
    EXPECT_EQ(h.window.text(control::kStatisticsTitle), " encoding statistics intermediate pass");
    EXPECT_EQ(h.window.text(control::kFramesToEncode), "100  frames");
    h.report.intermediate_progress(75);
    EXPECT_EQ(h.window.value(control::kProgressBar), 75);

    h.report.pass_started(PassKind::second_of_two, 100);
    GroupReport g = group(12, 1.0f, 12);
    g.gop = {12, 0, true};
    g.bitrates = GroupBitrates{7'000'000, 7'000'000, 7'000'000, 7000};
    g.vbv = VbvCounters{3, 2};
    h.report.group_finished(g);
    EXPECT_EQ(h.window.text(control::kPassText), "pass 2");
    EXPECT_EQ(h.window.text(control::kGopBFrames), "-");
    EXPECT_EQ(h.window.text(control::kVbvUnderflows), "       3");
    EXPECT_EQ(h.window.text(control::kVbvFixed), "       2");
    h.report.pass_finished(2, 30);
    h.report.encode_finished(91);
    EXPECT_EQ(h.window.text(control::kPass2Time), " 0:00:30");
    EXPECT_EQ(h.window.text(control::kTotalTime), " 0:01:31");
}

// The start message takes the status line after the warnings; the window
// keeps the last warning beside it and every warning for later.
TEST(WindowReport, SetupWarningsStayReadableAfterTheStatusLineMovesOn) {
    WorkerHarness h;
    h.report.setup_warning("-matrix foo is not a matrix name, mpeg used");
    h.report.setup_warning("-threads 900 is more than 64, 64 used");
    h.report.status_message(" input using arguments");
    EXPECT_EQ(h.status_lines(),
              (std::vector<std::string>{" warning, -matrix foo is not a matrix name, mpeg used",
                                        " warning, -threads 900 is more than 64, 64 used",
                                        " input using arguments"}));
    EXPECT_EQ(h.window.text(control::kLastWarning), "-threads 900 is more than 64, 64 used");
    EXPECT_EQ(h.window.text(control::kWarnings),
              "-matrix foo is not a matrix name, mpeg used\n"
              "-threads 900 is more than 64, 64 used\n");
}

TEST(WindowReport, JobStateFollowsThePassesAndTheSummary) {
    WorkerHarness h;
    const std::pair<PassKind, const char*> states[] = {
        {PassKind::first_of_two, "pass 1 of 2"},    {PassKind::intermediate, "intermediate pass"},
        {PassKind::second_of_two, "pass 2 of 2"},   {PassKind::constant_quantizer, "one pass"},
        {PassKind::maximum_bitrate_cq, "one pass"},
    };
    for (const auto& [kind, state] : states) {
        h.report.pass_started(kind, 100);
        EXPECT_EQ(h.window.text(control::kJobState), state);
    }
    GroupReport g = group(24, 2.0f, 10);
    g.recent_fps = 41.6;
    g.job_time_left_seconds = 65;
    h.report.group_finished(g);
    EXPECT_EQ(h.window.text(control::kCurrentFps), "      42");
    EXPECT_EQ(h.window.text(control::kJobTimeLeft), " 0:01:05");
    // The next pass starts from nothing, not from the last one's figures.
    h.report.pass_started(PassKind::second_of_two, 100);
    EXPECT_EQ(h.window.text(control::kFramesCoded), "       0");
    EXPECT_EQ(h.window.text(control::kProgressPercent), "  0%");
    EXPECT_EQ(h.window.value(control::kProgressBar), 0);
    h.report.job_summary({24, 0.96, 1000, 1200, 120'000, 2.0, 12.0});
    EXPECT_EQ(h.window.text(control::kJobState), "finished");
    EXPECT_EQ(h.window.text(control::kSummary).rfind("summary: 24 frames, ", 0), 0u);
}

TEST(WindowReport, FatalErrorCountsDownOnTheStatusLine) {
    WorkerHarness h;
    EXPECT_TRUE(h.report.fatal_error("disk full"));
    EXPECT_EQ(h.status_lines().front(), " (9) ERROR, disk full");
    EXPECT_EQ(h.job.ExitState.load(), kExitInProgress);
}

std::string read_all(std::FILE* f) {
    std::rewind(f);
    std::string out;
    char buf[512];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

// A progress line for each report that is due, with the job's time left;
// the groups between them only update the figures.
TEST(PlainStatusView, PrintsStatusLinePassesDueProgressAndTimes) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    WorkerHarness h;
    PlainStatusView v(f);
    h.window.attach_view(&v);
    h.report.pass_started(PassKind::first_of_two, 250);
    for (int percent : {0, 4, 9, 10, 15, 50, 100}) {
        GroupReport g = group(percent * 25 / 10, 1.0f, percent);
        g.time_left_seconds = 1;
        g.job_time_left_seconds = 100 - percent;
        g.progress_due = percent != 4 && percent != 9 && percent != 15;
        h.report.group_finished(g);
    }
    h.report.status_message(" pass 1, Avisynth error in frame 00000012   ");
    h.report.status_message(" pass 1, Avisynth error in frame 00000012");  // no change
    h.report.status_message(std::string(160, ' '));                        // empty
    h.report.pass_finished(1, 12);
    h.report.pass_started(PassKind::intermediate, 0);
    h.report.intermediate_progress(25);
    h.report.pass_started(PassKind::second_of_two, 250);
    GroupReport g = group(25, 1.0f, 10);
    g.bitrates = GroupBitrates{5'000'000, 5'000'000, 5'000'000, 5023};
    g.progress_due = true;
    h.report.group_finished(g);
    h.report.encode_finished(20);
    h.report.job_summary({250, 10.0, 5012, 6230, 6'265'012, 3.24, 77.16});
    h.window.attach_view(nullptr);
    EXPECT_EQ(read_all(f),
              "pass 1\n"
              "250  frames\n"
              "progress   0%, frames 0, 187 fps, 0:01:40 left\n"
              "progress  10%, frames 25, 187 fps, 0:01:30 left\n"
              "progress  50%, frames 125, 187 fps, 0:00:50 left\n"
              "progress 100%, frames 250, 187 fps, 0:00:00 left\n"
              " pass 1, Avisynth error in frame 00000012\n"
              "time pass 1: 0:00:12\n"
              "intermediate pass\n"
              "progress  25%\n"
              "pass 2\n"
              "250  frames\n"
              "progress  10%, frames 25, 187 fps, 1:02:05 left, 5023 kbit/s\n"
              "time total: 0:00:20\n"
              "summary: 250 frames, running time 0:00:10.00, average 5012 kbit/s, peak 6230 "
              "kbit/s, 6265012 bytes, wall time 0:00:03.2, 77.2 fps\n");
    std::fclose(f);
}

}  // namespace
}  // namespace vomex
