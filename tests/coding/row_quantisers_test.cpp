/*
 * Checks three pieces of row-level quantiser selection: a sort that yields positions instead of
 * moving values, the choice of one integer code per macroblock row from a fractional quantiser,
 * and the activity figures that rank the rows. Sorting and code selection report problems through
 * an error sink, which the tests replace with a recorder so that they can assert on silence or on
 * an exact message. Expected values are built independently of the code under test, by formula or
 * by hand.
 */
#include "coding/row_quantisers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace vomex {
namespace {

// Keeps an owned string for each message, so the texts stay valid after the reported view has
// expired.
class RecordingErrors : public ErrorReporter {
  public:
    void internal_error(std::string_view text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// Sizes around the insertion-sort threshold and beyond the largest picture,
// with few distinct values (many ties), sorted, reversed and random input.
TEST(IxSort, OrdersPositionsByValue) {
    // The fixed seed makes each run sort the same data, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int n : {0, 1, 2, 7, 8, 9, 17, 36, 100, 1000}) {
        for (int shape = 0; shape < 4; ++shape) {
            std::vector<std::int32_t> values(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                const auto u = static_cast<std::int32_t>(random() % 1000);
                // Shape 1 reduces the values to 0, 1 and 2, so from n = 4 upwards ties are
                // certain.
                values[static_cast<std::size_t>(i)] = shape == 0   ? u
                                                      : shape == 1 ? u % 3
                                                      : shape == 2 ? i
                                                                   : n - i;
            }
            std::vector<int> index(values.size());
            RecordingErrors errors;
            EXPECT_TRUE(ix_sort(values, index, errors));
            EXPECT_TRUE(errors.texts.empty());
            // Sorting a copy leaves the order in index intact for the value check below. Positions
            // count from 1, hence the iota from 1 and the - 1 on each lookup.
            std::vector<int> sorted_index = index;
            std::sort(sorted_index.begin(), sorted_index.end());
            std::vector<int> expected(values.size());
            std::iota(expected.begin(), expected.end(), 1);
            EXPECT_EQ(sorted_index, expected) << "not a permutation of 1 ... " << n;
            // Starting at 1 compares neighbours, so sizes 0 and 1 skip the loop. Ties may come out
            // in either order.
            for (std::size_t j = 1; j < index.size(); ++j)
                EXPECT_LE(values[static_cast<std::size_t>(index[j - 1] - 1)],
                          values[static_cast<std::size_t>(index[j] - 1)])
                    << "n " << n << " shape " << shape << " at " << j;
        }
    }
}

// A work stack of 2 entries holds one pending range: 40 values need a second.
TEST(IxSort, StackOverflowIsReportedAsInternalError) {
    std::vector<std::int32_t> values(40);
    // 17 and 40 share no factor, so this is a shuffle of 0 ... 39 without ties: 0, 17, 34, 11 and
    // so on.
    for (int i = 0; i < 40; ++i) values[static_cast<std::size_t>(i)] = (i * 17) % 40;
    std::vector<int> index(values.size());
    RecordingErrors errors;
    EXPECT_FALSE(ix_sort(values, index, errors, 2));
    // Must be fatal, because the next line reads the first entry.
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_EQ(errors.texts[0], "*** INTERNAL ERROR ***  | routine ix_sort - index stack overflow");
}

struct RowCase {
    const char* name;
    float q;
    std::vector<std::int32_t> activity;
    // Expected code per row.
    std::vector<std::int32_t> expected;
};

// The activities are distinct only if rows is not a multiple of 7. With 36 rows, row 5 gets 36 and
// row 6 gets 7.
std::vector<std::int32_t> distinct_rows(int rows) {
    std::vector<std::int32_t> a(static_cast<std::size_t>(rows));
    // A fixed shuffle of 1 ... rows: row r has activity ((r * 7) mod rows) + 1.
    for (int r = 0; r < rows; ++r) a[static_cast<std::size_t>(r)] = (r * 7) % rows + 1;
    return a;
}

// lo + 1 for the rows whose activity lies above `threshold`, lo elsewhere.
std::vector<std::int32_t> above_get_hi(const std::vector<std::int32_t>& activity, int lo,
                                       std::int32_t threshold) {
    std::vector<std::int32_t> out(activity.size(), lo);
    for (std::size_t r = 0; r < activity.size(); ++r) {
        // Strictly above: with activities 1 ... 36 and threshold 18, the 18 rows holding 19 ... 36
        // get the higher code, which is the half that 4.5 asks for.
        if (activity[r] > threshold) out[r] = lo + 1;
    }
    return out;
}

std::vector<RowCase> row_cases() {
    const auto distinct = distinct_rows(36);  // activities 1 ... 36
    std::vector<std::int32_t> ten_zero = distinct;
    for (std::size_t r = 0; r < 10; ++r) ten_zero[r * 3] = 0;  // 26 rows left with activity
    // The 13 busiest of those 26: the rows above the 13th largest value.
    std::vector<std::int32_t> sorted = ten_zero;
    std::sort(sorted.begin(), sorted.end());
    // Index 22 of 36 leaves 13 larger entries, at 23 ... 35. That is half of the 26 active rows;
    // idle rows do not count towards the fraction.
    const std::int32_t thirteenth_from_top = sorted[36 - 14];
    std::vector<std::int32_t> two_rows(18, 0);
    two_rows[4] = 50;
    two_rows[11] = 9;
    std::vector<std::int32_t> two_expected(18, 4);
    // A quarter of two active rows is half a row, and one row is expected to go up: the busier
    // one, with activity 50. Row 11 stays at 4.
    two_expected[4] = 5;
    return {
        {"q4", 4.0f, distinct, std::vector<std::int32_t>(36, 4)},
        {"q4_5_all_active", 4.5f, distinct, above_get_hi(distinct, 4, 18)},
        {"q4_5_ten_idle", 4.5f, ten_zero, above_get_hi(ten_zero, 4, thirteenth_from_top)},
        {"q0_3", 0.3f, distinct, std::vector<std::int32_t>(36, 1)},
        {"q40", 40.0f, distinct, std::vector<std::int32_t>(36, 31)},
        {"q31", 31.0f, distinct, std::vector<std::int32_t>(36, 31)},
        {"q4_25_two_active", 4.25f, two_rows, two_expected},
        {"q7_9_idle_picture", 7.9f, std::vector<std::int32_t>(18, 0),
         std::vector<std::int32_t>(18, 7)},
    };
}

class RowQuantisers : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowQuantisers, BusiestRowsTakeTheFraction) {
    const RowCase& c = GetParam();
    // No case expects -1, so a row left unwritten shows up as a mismatch.
    std::vector<std::int32_t> out(c.activity.size(), -1);
    RecordingErrors errors;
    choose_row_quantisers(c.q, c.activity, out, errors);
    EXPECT_EQ(out, c.expected);
    EXPECT_TRUE(errors.texts.empty());
}

// The case name becomes part of the test name, where GoogleTest allows no dots, hence q4_5 for
// 4.5.
INSTANTIATE_TEST_SUITE_P(Cases, RowQuantisers, ::testing::ValuesIn(row_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Activities by hand: a macroblock half 0 and half 255 (left and right) has
// sum 32,640 and square sum 8,323,200; 8,323,200 - floor(32,640^2 / 256) =
// 4,161,600, divided by 256 (truncated) 16,256. Flat macroblocks have 0.
TEST(FrameActivity, VarianceOfEachMacroblockSummedPerRow) {
    const int width = 48;
    const int height = 32;
    // The picture is 3 x 2 macroblocks. The flat value 77 gives variance 0 wherever nothing is
    // drawn over it.
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(width * height), 77);
    for (int y = 0; y < 16; ++y)
        for (int x = 24; x < 32; ++x) luma[static_cast<std::size_t>(y * width + x)] = 255;
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 24; ++x) luma[static_cast<std::size_t>(y * width + x)] = 0;
    // Alternating columns in the last macroblock hold the same 128 black and 128 white samples as
    // the split one, so the variance is again 16,256 despite the different layout.
    for (int y = 16; y < 32; ++y)
        for (int x = 32; x < 48; x += 2) {
            luma[static_cast<std::size_t>(y * width + x)] = 0;
            luma[static_cast<std::size_t>(y * width + x + 1)] = 255;
        }
    std::array<std::int32_t, 6> mb{};
    std::array<std::int32_t, 2> rows{};
    compute_frame_activity(portable_dsp_kernels(), luma.data(), width, height, mb, rows);
    EXPECT_EQ(mb, (std::array<std::int32_t, 6>{0, 16256, 0, 0, 0, 16256}));
    EXPECT_EQ(rows, (std::array<std::int32_t, 2>{16256, 16256}));
}

}  // namespace
}  // namespace vomex
