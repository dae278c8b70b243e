#include "config/log_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace vomex {
namespace {

struct IntegerCase {
    std::int64_t value;
    int width;
    const char* text;
};

TEST(LogFormat, IntegerFieldsAlignRightAndOverflowToStars) {
    const IntegerCase cases[] = {
        {0, 8, "       0"},
        {6000, 8, "    6000"},
        {12345678, 8, "12345678"},
        {123456789, 8, "********"},  // one digit too many
        {-42, 5, "  -42"},           // the sign takes a column
        {-1234567, 8, "-1234567"},
        {-12345678, 8, "********"},  // fits only without its sign
        {720, 3, "720"},
        {1000, 3, "***"},
        {7, 1, "7"},
        {-1, 1, "*"},
        {99999999999, 12, " 99999999999"},
        {std::numeric_limits<std::int64_t>::min(), 20, "-9223372036854775808"},
    };
    for (const IntegerCase& c : cases) {
        EXPECT_EQ(format_integer(c.value, c.width), c.text) << c.value << " in " << c.width;
    }
}

struct FixedCase {
    double value;
    int width;
    int decimals;
    const char* text;
};

TEST(LogFormat, FixedFieldsRoundHalvesAwayFromZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const FixedCase cases[] = {
        {4.5, 8, 3, "   4.500"},
        {25.0, 8, 2, "   25.00"},
        {24000.0 / 1001.0, 8, 2, "   23.98"},  // 23.976...
        {30000.0 / 1001.0, 8, 2, "   29.97"},  // 29.970...
        // Exact binary halves go away from zero (halves-to-even would give
        // 0.12, 0.2, -0.12 and 2.0).
        {0.125, 8, 2, "    0.13"},
        {0.25, 8, 1, "     0.3"},
        {-0.125, 8, 2, "   -0.13"},
        {2.5, 4, 0, "   3"},
        // 0.35 is stored as 0.34999999999999997..., below the half.
        {0.35, 8, 1, "     0.3"},
        // A value that rounds to zero carries no sign.
        {-0.04, 8, 1, "     0.0"},
        {-0.0, 8, 1, "     0.0"},
        {-3.25, 8, 1, "    -3.3"},
        // Carry through the point.
        {999.9996, 8, 3, "1000.000"},
        {-99.96, 6, 1, "-100.0"},
        // Too wide, before or after rounding.
        {9999.9996, 8, 3, "********"},
        {-999.9996, 8, 3, "********"},
        {123456.7, 8, 3, "********"},
        {1e70, 8, 1, "********"},
        {nan, 8, 1, "********"},
        {-inf, 8, 1, "********"},
        {1234567.0, 12, 3, " 1234567.000"},
        {4.0f, 12, 3, "       4.000"},
    };
    for (const FixedCase& c : cases) {
        EXPECT_EQ(format_fixed(c.value, c.width, c.decimals), c.text)
            << c.value << " as F" << c.width << "." << c.decimals;
    }
}

TEST(LogFormat, FreeIntegerIsBlanksThenDigits) {
    EXPECT_EQ(format_free_integer(0), "           0");
    EXPECT_EQ(format_free_integer(1234), "        1234");
    // The widest 32-bit value still keeps a blank in front.
    EXPECT_EQ(format_free_integer(std::numeric_limits<std::int32_t>::min()), " -2147483648");
    EXPECT_EQ(format_free_integer(std::numeric_limits<std::int32_t>::max()), "  2147483647");
}

TEST(LogFormat, ClockTextIsEightCharacters) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, " 0:00:00"},      {7, " 0:00:07"},      {59, " 0:00:59"},
        {60, " 0:01:00"},     {3661, " 1:01:01"},   {43389, "12:03:09"},
        {359999, "99:59:59"}, {360000, "**:00:00"}, {-5, " 0:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_clock(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace vomex
