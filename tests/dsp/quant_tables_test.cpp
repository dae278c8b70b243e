#include "dsp/quant_tables.h"

#include <gtest/gtest.h>

#include "quant_kernels.h"

namespace vomex {
namespace {

TEST(NonLinearQuantiserScale, MatchesTheStandardTable) {
    // ISO/IEC 13818-2 Table 7-6, q_scale_type = 1, codes 1 ... 31.
    constexpr int expected[31] = {1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22, 24,
                                  28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};
    EXPECT_EQ(kNonLinearQuantiserScale[0], 0);
    for (int code = 1; code <= 31; ++code)
        EXPECT_EQ(kNonLinearQuantiserScale[code], expected[code - 1]) << "code " << code;
}

TEST(ProductsRow, ScaleValuesGiveTheirRowOthersRowZero) {
    for (int code = 1; code <= 31; ++code)
        EXPECT_EQ(products_row(kNonLinearQuantiserScale[code]), (code - 1) * 64) << code;
    const int not_in_scale[] = {0, 9, 11, 25, 30, 57, 63, 65, 100, 111};
    for (int mquant : not_in_scale) EXPECT_EQ(products_row(mquant), 0) << mquant;
}

TEST(BuildQuantTables, ReciprocalsAreFloorOf65536OverEntry) {
    struct Case {
        int16_t entry;
        uint16_t reciprocal;
    };
    // 65536 / entry rounded down; 1 does not fit 16 bits and wraps to 0.
    const Case cases[] = {{2, 32768}, {3, 21845}, {8, 8192},  {16, 4096},
                          {33, 1985}, {83, 789},  {255, 257}, {1, 0}};
    for (const Case& c : cases) {
        const QuantTables t = build_quant_tables(test::flat_matrix(c.entry), test::flat_matrix(16));
        EXPECT_EQ(t.intra_reciprocal[5], c.reciprocal) << c.entry;
        const QuantTables u = build_quant_tables(test::flat_matrix(16), test::flat_matrix(c.entry));
        EXPECT_EQ(u.non_intra_reciprocal[5], c.reciprocal) << c.entry;
    }
}

TEST(BuildQuantTables, ZeroEntryGivesZeroReciprocalInsteadOfFaulting) {
    const QuantTables t = build_quant_tables(test::flat_matrix(0), test::flat_matrix(0));
    EXPECT_EQ(t.intra_reciprocal[0], 0);
    EXPECT_EQ(t.non_intra_reciprocal[63], 0);
}

TEST(BuildQuantTables, ProductsAreEntryTimesScalePerCode) {
    const QuantTables t = build_quant_tables(test::kMpegIntra, test::kMpegNonIntra);
    EXPECT_EQ(t.intra_matrix, test::kMpegIntra);
    EXPECT_EQ(t.non_intra_matrix, test::kMpegNonIntra);
    for (int code = 1; code <= 31; ++code) {
        const int row = (code - 1) * 64;
        const int scale = kNonLinearQuantiserScale[code];
        for (int k = 0; k < 64; ++k) {
            ASSERT_EQ(t.intra_products[row + k], test::kMpegIntra[k] * scale);
            ASSERT_EQ(t.non_intra_products[row + k], test::kMpegNonIntra[k] * scale);
            ASSERT_EQ(t.intra_products16[row + k], t.intra_products[row + k]);
            ASSERT_EQ(t.non_intra_products16[row + k], t.non_intra_products[row + k]);
        }
    }
    // Last row, entry 83 at code 31: 83 * 112.
    EXPECT_EQ(t.intra_products[30 * 64 + 63], 9296);
    EXPECT_TRUE(t.products_fit_16);
}

TEST(BuildQuantTables, ProductsFitSixteenBitsOnlyUpTo585) {
    struct Case {
        int16_t entry;
        bool fits;
    };
    // 585 * 112 = 65520 fits a 16-bit word, 586 * 112 = 65632 does not.
    const Case cases[] = {{255, true}, {585, true}, {586, false}, {-3, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(
            build_quant_tables(test::flat_matrix(16), test::flat_matrix(c.entry)).products_fit_16,
            c.fits)
            << c.entry;
        EXPECT_EQ(
            build_quant_tables(test::flat_matrix(c.entry), test::flat_matrix(16)).products_fit_16,
            c.fits)
            << c.entry;
    }
}

}  // namespace
}  // namespace vomex
