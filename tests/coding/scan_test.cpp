#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "coding/scan_tables.h"

namespace vomex {
namespace {

// The zigzag order walks the anti-diagonals u + v = d, towards the top right
// (u rising) on even d and towards the bottom left on odd d.
TEST(ScanTables, ZigzagWalksAntiDiagonals) {
    ScanOrder expected{};
    int i = 0;
    for (int d = 0; d <= 14; ++d) {
        for (int k = 0; k <= d; ++k) {
            const int u = d % 2 == 0 ? k : d - k;
            const int v = d - u;
            if (u < 8 && v < 8) expected[i++] = static_cast<std::uint8_t>(8 * v + u);
        }
    }
    ASSERT_EQ(i, 64);
    EXPECT_EQ(kZigzagScan, expected);
}

// Figure 7-3 as printed: the scan index at each position, row v, column u.
TEST(ScanTables, AlternateMatchesPrintedFigure) {
    constexpr int kFigure[8][8] = {
        {0, 4, 6, 20, 22, 36, 38, 52},    {1, 5, 7, 21, 23, 37, 39, 53},
        {2, 8, 19, 24, 34, 40, 50, 54},   {3, 9, 18, 25, 35, 41, 51, 55},
        {10, 17, 26, 30, 42, 46, 56, 60}, {11, 16, 27, 31, 43, 47, 57, 61},
        {12, 15, 28, 32, 44, 48, 58, 62}, {13, 14, 29, 33, 45, 49, 59, 63},
    };
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            EXPECT_EQ(kAlternateScan[kFigure[v][u]], 8 * v + u) << "v=" << v << " u=" << u;
        }
    }
}

TEST(ScanTables, BothArePermutationsStartingAtDc) {
    for (const ScanOrder* scan : {&kZigzagScan, &kAlternateScan}) {
        ScanOrder sorted = *scan;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < 64; ++i) EXPECT_EQ(sorted[i], i);
        EXPECT_EQ((*scan)[0], 0);
    }
}

TEST(ScanTables, PictureFlagSelectsTable) {
    EXPECT_EQ(&scan_order(false), &kZigzagScan);
    EXPECT_EQ(&scan_order(true), &kAlternateScan);
}

}  // namespace
}  // namespace vomex
