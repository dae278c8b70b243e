/*
 * Exercises the arithmetic that judges whether a file runs at one steady frame rate. Rates rounded
 * by a container are matched to MPEG rates, and picture timestamps, in units of a given time base,
 * are compared with where the rate and each picture's repeat flag put them. One check describes a
 * deviation in words, the other counts the pictures missing from a gap of whole frames.
 */
#include "input/frame_timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace vomex {
namespace {

TEST(FrameTiming, RoundedContainerRatesBecomeTheMpegRates) {
    struct Case {
        Rational in;
        Rational out;
    };
    // 2997/100 is a hair under 30000/1001, and 50000/1000 only needs reducing. 15 and 2500/99
    // (about 25.25) are not close enough to an MPEG rate and come back unchanged.
    const Case cases[] = {
        {{2997, 100}, {30000, 1001}}, {{23976, 1000}, {24000, 1001}},
        {{25, 1}, {25, 1}},           {{50000, 1000}, {50, 1}},
        {{15, 1}, {15, 1}},           {{2500, 99}, {2500, 99}},
    };
    for (const Case& c : cases) {
        const Rational r = snap_to_mpeg_rate(c.in);
        EXPECT_EQ(r.num, c.out.num) << c.in.num << "/" << c.in.den;
        EXPECT_EQ(r.den, c.out.den) << c.in.num << "/" << c.in.den;
    }
}

TEST(FrameTiming, ConstantRatesPassAndIrregularOnesAreNamed) {
    const Rational rate{30000, 1001};
    const Rational millisecond{1, 1000};
    const std::vector<PictureFields> plain(6, {true, false});
    // 29.97 frames per second rounded to milliseconds.
    EXPECT_FALSE(constant_rate_fault(rate, millisecond,
                                     std::vector<std::int64_t>{0, 33, 67, 100, 133, 167}, plain));
    // Missing timestamps are passed over.
    EXPECT_FALSE(constant_rate_fault(
        rate, millisecond, std::vector<std::int64_t>{0, kNoTimestamp, 67, kNoTimestamp, 133, 167},
        plain));
    // A dropped frame.
    const auto gap = constant_rate_fault(
        rate, millisecond, std::vector<std::int64_t>{0, 33, 100, 133, 167, 200}, plain);
    // At 29.97 picture 2 is due near 67 ms but carries 100, so it is the one named.
    ASSERT_TRUE(gap);
    EXPECT_NE(gap->find("frame 2"), std::string::npos) << *gap;
    // Time going backwards.
    EXPECT_TRUE(constant_rate_fault(rate, millisecond,
                                    std::vector<std::int64_t>{0, 33, 33, 67, 100, 133}, plain));
    // Another rate altogether: every step is a little off, the span a lot.
    EXPECT_TRUE(constant_rate_fault({25, 1}, millisecond,
                                    std::vector<std::int64_t>{0, 33, 67, 100, 133, 167}, plain));
    // Repeated fields take half a frame more: 3:2 pulldown at 29.97.
    const std::vector<PictureFields> three_two = {{true, true},  {false, false}, {false, true},
                                                  {true, false}, {true, true},   {false, false}};
    // A frame lasts 3003 ticks here and a picture with its second flag set lasts 4504.5, so the
    // times run 0, 4504.5, 7507.5, 12012, 15015 and 19519.5, rounded to whole ticks.
    const Rational ninety_k{1, 90000};
    EXPECT_FALSE(constant_rate_fault(
        rate, ninety_k, std::vector<std::int64_t>{0, 4505, 7508, 12012, 15015, 19520}, three_two));
    // Evenly spaced times contradict the flags: picture 1 is due at 4504.5, not 3003.
    EXPECT_TRUE(constant_rate_fault(
        rate, ninety_k, std::vector<std::int64_t>{0, 3003, 6006, 9009, 12012, 15015}, three_two));
}

TEST(FrameTiming, GapsOfWholeFramesAreLostPictures) {
    const Rational ninety_k{1, 90000};
    const std::vector<PictureFields> plain(6, {true, false});
    struct Case {
        const char* name;
        std::vector<std::int64_t> times;  // 25 fps: 3600 ticks a frame
        std::optional<TimestampGap> gap;
    };
    // The step before a picture decides: 3600 to 10800 is two frames, so one is lost before
    // picture 2; 7200 to 18000 is three, so two are lost before picture 3. The picture without a
    // time accounts for half of 0 to 7200, so no gap is seen there.
    const Case cases[] = {
        {"constant", {0, 3600, 7200, 10800, 14400, 18000}, std::nullopt},
        {"one lost", {0, 3600, 10800, 14400, 18000, 21600}, TimestampGap{2, 1}},
        {"two lost after a missing time",
         {0, kNoTimestamp, 7200, 18000, 21600, 25200},
         TimestampGap{3, 2}},
        {"half a frame late: not whole frames", {0, 3600, 9000, 12600, 16200, 19800}, std::nullopt},
        {"early", {0, 3600, 5400, 9000, 12600, 16200}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto gap = first_timestamp_gap({25, 1}, ninety_k, c.times, plain);
        ASSERT_EQ(gap.has_value(), c.gap.has_value());
        // The assertion above makes both sides agree, so c.gap holds a value here too.
        if (gap) {
            EXPECT_EQ(gap->picture, c.gap->picture);
            EXPECT_EQ(gap->missing, c.gap->missing);
        }
    }
    // Repeated fields are shown, not missing: 3:2 pulldown at 29.97.
    const std::vector<PictureFields> three_two = {{true, true},  {false, false}, {false, true},
                                                  {true, false}, {true, true},   {false, false}};
    EXPECT_FALSE(first_timestamp_gap({30000, 1001}, ninety_k,
                                     std::vector<std::int64_t>{0, 4505, 7508, 12012, 15015, 19520},
                                     three_two));
}

}  // namespace
}  // namespace vomex
