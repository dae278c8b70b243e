#include <gtest/gtest.h>

#include "input/frame_source.h"

namespace vomex {
namespace {

struct SizeCase {
    int width, height, status;
};

// Each later failing check replaces an earlier one: width multiple, height
// multiple, width limit, height limit.
TEST(PictureSize, LaterFailingCheckWins) {
    constexpr SizeCase cases[] = {
        {720, 576, kStatusOk},
        {704, 480, kStatusOk},
        {352, 288, kStatusOk},
        {712 + 4, 576, kStatusWidthNotMultipleOf16},
        {720, 568 + 4, kStatusHeightNotMultipleOf16},
        {722, 576, kStatusWidthTooLarge},  // not a multiple of 16 and too wide
        {736, 576, kStatusWidthTooLarge},
        {720, 578, kStatusHeightTooLarge},  // not a multiple of 16 and too high
        {720, 592, kStatusHeightTooLarge},
        {1920, 1080, kStatusHeightTooLarge},  // 1080 fails all three later checks
        {1920, 576, kStatusWidthTooLarge},
        {718, 574, kStatusHeightNotMultipleOf16},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(check_picture_size(c.width, c.height), c.status) << c.width << "x" << c.height;
    }
}

TEST(InputStatusMessages, EveryCodeOfThisModuleHasAMessage) {
    for (const int code :
         {kStatusY4mCantOpen, kStatusY4mBadHeader, kStatusY4mColorSpace, kStatusY4mTruncated,
          kStatusY4mBadFrameHeader, kStatusY4mNoFrames, kStatusY4mFrameUnavailable,
          kStatusStdinTwoPass, kStatusMediaCantOpen, kStatusMediaNoVideo, kStatusMediaNoDecoder,
          kStatusMediaVariableRate, kStatusMediaDamaged, kStatusMediaNoFrames,
          kStatusMediaSampleLayout, kStatusFrameNotDecoded}) {
        ASSERT_NE(input_status_message(code), nullptr) << code;
        EXPECT_GT(std::string_view(input_status_message(code)).size(), 10u) << code;
    }
    EXPECT_EQ(input_status_message(kStatusOk), nullptr);
    EXPECT_EQ(input_status_message(kStatusWidthTooLarge), nullptr);
    // The design's table carries these.
    EXPECT_EQ(input_status_message(kStatusD2vCantOpen), nullptr);
    EXPECT_EQ(input_status_message(kStatusInputNotRecognised), nullptr);
}

}  // namespace
}  // namespace vomex
