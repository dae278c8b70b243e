#include "app/status_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/argument_marks.h"
#include "app/plain_status_view.h"
#include "fakes.h"
#include "passes/status_sink.h"

namespace vomex {
namespace {

using testing::RecordingView;

TEST(StatusWindow, StartsAsTheTemplate) {
    StatusWindow w;
    for (int id : {1046, 1044, 1045, 1056, 1070, 1047, 1048, 1049, 1052, 1071, 1058, 1057, 1072,
                   1050, 1055, 1067, 1066}) {
        EXPECT_EQ(w.text(id), "-") << id;
    }
    EXPECT_EQ(w.text(30001), "exit");
    EXPECT_EQ(w.text(30002), "suspend");
    EXPECT_EQ(w.text(30003), "about  VX");
    EXPECT_EQ(w.text(1053), "");
}

TEST(StatusWindow, UnknownControlsAreIgnored) {
    StatusWindow w;
    RecordingView v;
    w.attach_view(&v);
    w.set_text(4242, "lost");
    w.set_value(4242, 3);
    EXPECT_FALSE(StatusWindow::has_control(4242));
    EXPECT_EQ(w.text(4242), "");
    EXPECT_TRUE(v.history(4242).empty());
    w.set_text(control::kPassText, "pass 1");
    EXPECT_EQ(v.history(control::kPassText), std::vector<std::string>{"pass 1"});
    w.attach_view(nullptr);
}

TEST(StatusWindow, ValuesStayInTheirRange) {
    StatusWindow w;
    w.set_value(control::kProgressBar, 140);
    EXPECT_EQ(w.value(control::kProgressBar), 100);
    w.set_range(control::kZoomSpin, 1, 5);
    w.set_value(control::kZoomSpin, 0);
    EXPECT_EQ(w.value(control::kZoomSpin), 1);
    w.check_radio(control::kPreviewOn);
    EXPECT_TRUE(w.checked(control::kPreviewOn));
    EXPECT_FALSE(w.checked(control::kPreviewOff));
    w.check_radio(control::kPreviewOff);
    EXPECT_FALSE(w.checked(control::kPreviewOn));
    EXPECT_TRUE(w.checked(control::kPreviewOff));
}

TEST(ArgumentMarks, MarksEveryGivenOptionAndLeavesTheRest) {
    StatusWindow w;
    CapturedArguments args;
    args.slot(ArgumentSlot::input) = std::string("in.avs");
    args.slot(ArgumentSlot::output) = std::string("   ");  // blank: not given
    args.slot(ArgumentSlot::gop_b_frames) = std::string("2");
    args.slot(ArgumentSlot::bff) = std::string("-bff");
    args.slot(ArgumentSlot::frames_end) = std::string("100");
    mark_arguments(w, args);
    EXPECT_EQ(w.text(control::kArgInput), "x");
    EXPECT_EQ(w.text(control::kArgOutput), "-");
    EXPECT_EQ(w.text(control::kArgGop), "x");
    EXPECT_EQ(w.text(control::kArgFieldOrder), "x");
    EXPECT_EQ(w.text(control::kArgFrames), "x");
    EXPECT_EQ(w.text(control::kArgBitrate), "-");
    EXPECT_EQ(w.text(control::kArgIni), "-");
}

std::string read_all(std::FILE* f) {
    std::rewind(f);
    std::string out;
    char buf[512];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

TEST(PlainStatusView, PrintsStatusLinePassesProgressStepsAndTimes) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    StatusWindow w;
    PlainStatusView v(f);
    w.attach_view(&v);
    w.set_text(control::kPassText, "pass 1");
    w.set_text(control::kFramesToEncode, "    250  frames");
    for (int pct : {0, 4, 9, 10, 15, 50, 100}) {
        w.set_text(control::kFramesCoded, std::to_string(pct * 25 / 10));
        w.set_value(control::kProgressBar, pct);
    }
    w.set_text(control::kStatusLine, " pass 1, Avisynth error in frame 00000012   ");
    w.set_text(control::kStatusLine, " pass 1, Avisynth error in frame 00000012");  // no change
    w.set_text(control::kStatusLine, std::string(160, ' '));                        // empty
    w.set_text(control::kPass1Time, " 0:00:12");
    w.set_text(control::kPassText, "pass 2");
    w.set_value(control::kProgressBar, 0);
    w.attach_view(nullptr);
    EXPECT_EQ(read_all(f),
              "pass 1\n"
              "250  frames\n"
              "progress   0%, frames 0\n"
              "progress  10%, frames 25\n"
              "progress  50%, frames 125\n"
              "progress 100%, frames 250\n"
              " pass 1, Avisynth error in frame 00000012\n"
              "time pass 1: 0:00:12\n"
              "pass 2\n"
              "progress   0%, frames 250\n");
    std::fclose(f);
}

}  // namespace
}  // namespace vomex
