#include "app/status_window.h"

#include <gtest/gtest.h>

#include <string>

#include "app/argument_marks.h"
#include "app/controls.h"
#include "fakes.h"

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

}  // namespace
}  // namespace vomex
