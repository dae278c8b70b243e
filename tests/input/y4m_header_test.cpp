/*
 * Checks the parser for the stream header line and the test for a frame marker line. Every table
 * row holds one header line with its expected result, and one parameterised test parses it and
 * compares the status first. The remaining values are compared for accepted lines only, while a
 * refused line must come with a non-empty problem text.
 */
#include "input/y4m_header.h"

#include <gtest/gtest.h>

#include <string>

namespace vomex {
namespace {

// For a refused line the sizes, rate and interlace are never compared, so those rows just fill in
// zeros and U.
struct HeaderCase {
    const char* line;
    int status;
    int width, height, rate_num, rate_den;
    SourceInterlace interlace;
};

class Y4mHeaderTable : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Y4mHeaderTable, ParsesOrRefuses) {
    const HeaderCase& c = GetParam();
    const Y4mHeader h = parse_y4m_header(c.line);
    // A wrong status ends the row here, because the comparisons below depend on which outcome was
    // expected.
    ASSERT_EQ(h.status, c.status) << c.line << " (" << h.problem << ")";
    if (c.status != kStatusOk) {
        EXPECT_STRNE(h.problem, "");
        return;
    }
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.rate_num, c.rate_num);
    EXPECT_EQ(h.rate_den, c.rate_den);
    EXPECT_EQ(h.interlace, c.interlace);
}

// Short names keep the rows readable. Rows write success as a plain 0, which the test compares
// with kStatusOk, so the table relies on that constant being 0.
constexpr auto P = SourceInterlace::progressive;
constexpr auto U = SourceInterlace::unknown;
constexpr int kBad = kStatusY4mBadHeader;
constexpr int kColor = kStatusY4mColorSpace;

// Near misses matter most here. W99999999999 does not fit a 32-bit int, W720x has a valid number
// followed by a stray letter, and C420p10 starts like the accepted C420 but must still be refused,
// so a prefix match is not enough.
INSTANTIATE_TEST_SUITE_P(
    Lines, Y4mHeaderTable,
    ::testing::Values(
        // Every accepted colour space tag, and none at all.
        HeaderCase{"YUV4MPEG2 W720 H576 F25:1 Ip A1:1 C420jpeg", 0, 720, 576, 25, 1, P},
        HeaderCase{"YUV4MPEG2 W720 H480 F30000:1001 It C420", 0, 720, 480, 30000, 1001,
                   SourceInterlace::top_field_first},
        HeaderCase{"YUV4MPEG2 W352 H288 F25:1 Ib C420mpeg2", 0, 352, 288, 25, 1,
                   SourceInterlace::bottom_field_first},
        HeaderCase{"YUV4MPEG2 W720 H576 F25:1 Im C420paldv", 0, 720, 576, 25, 1,
                   SourceInterlace::mixed},
        HeaderCase{"YUV4MPEG2 W704 H480 F24000:1001", 0, 704, 480, 24000, 1001, U},
        // Tag order is free; unknown tags and comments are skipped; repeated blanks tolerated.
        HeaderCase{"YUV4MPEG2 F50:1  XYSCSS=420JPEG C420jpeg I? H288 W352", 0, 352, 288, 50, 1, U},
        // Not YUV4MPEG2 at all.
        HeaderCase{"YUV4MPEG W720 H576 F25:1", kBad, 0, 0, 0, 0, U},
        HeaderCase{"YUV4MPEG2W720 H576 F25:1", kBad, 0, 0, 0, 0, U},
        HeaderCase{"RIFF", kBad, 0, 0, 0, 0, U}, HeaderCase{"", kBad, 0, 0, 0, 0, U},
        // Required tags missing or unreadable.
        HeaderCase{"YUV4MPEG2 H576 F25:1", kBad, 0, 0, 0, 0, U},
        HeaderCase{"YUV4MPEG2 W720 F25:1", kBad, 0, 0, 0, 0, U},
        HeaderCase{"YUV4MPEG2 W720 H576", kBad, 0, 0, 0, 0, U},
        HeaderCase{"YUV4MPEG2 W0 H576 F25:1", kBad, 0, 0, 0, 0, U},
        HeaderCase{"YUV4MPEG2 W-16 H576 F25:1", kBad, 0, 0, 0, 0, U},
        HeaderCase{"YUV4MPEG2 W720x H576 F25:1", kBad, 0, 0, 0, 0, U},
        HeaderCase{"YUV4MPEG2 W99999999999 H576 F25:1", kBad, 0, 0, 0, 0, U},
        HeaderCase{"YUV4MPEG2 W720 H576 F25", kBad, 0, 0, 0, 0, U},
        HeaderCase{"YUV4MPEG2 W720 H576 F25:0", kBad, 0, 0, 0, 0, U},
        HeaderCase{"YUV4MPEG2 W720 H576 F:1", kBad, 0, 0, 0, 0, U},
        HeaderCase{"YUV4MPEG2 W720 H576 F25:1 Ix", kBad, 0, 0, 0, 0, U},
        // Colour spaces other than 4:2:0 with 8-bit samples.
        HeaderCase{"YUV4MPEG2 W720 H576 F25:1 C422", kColor, 0, 0, 0, 0, U},
        HeaderCase{"YUV4MPEG2 W720 H576 F25:1 C444", kColor, 0, 0, 0, 0, U},
        HeaderCase{"YUV4MPEG2 W720 H576 F25:1 C420p10", kColor, 0, 0, 0, 0, U},
        HeaderCase{"YUV4MPEG2 W720 H576 F25:1 Cmono", kColor, 0, 0, 0, 0, U},
        HeaderCase{"YUV4MPEG2 W720 H576 F25:1 C411", kColor, 0, 0, 0, 0, U}));

TEST(Y4mFrameHeader, AcceptsFrameWithOrWithoutParameters) {
    EXPECT_TRUE(is_y4m_frame_header("FRAME"));
    EXPECT_TRUE(is_y4m_frame_header("FRAME Ip XFOO=1"));
    // FRAMES shares its first five characters with a valid marker; the word has to end there or be
    // followed by a blank.
    EXPECT_FALSE(is_y4m_frame_header("FRAMES"));
    EXPECT_FALSE(is_y4m_frame_header("FRAM"));
    EXPECT_FALSE(is_y4m_frame_header(""));
}

}  // namespace
}  // namespace vomex
