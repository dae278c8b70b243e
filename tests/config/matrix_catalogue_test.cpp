/*
 * Checks the built-in quantiser matrices, the lookups from codes and names into them, and the path
 * of a selected pair into the quantiser tables. load_matrices copies the pair chosen by
 * matrix_code into EncoderSettings, and build_matrix_tables then derives reciprocals and products
 * from those copies, so loading has to come first. The catalogue is checked against fixed values
 * and then serves as the expected result for loading.
 */
#include "config/matrix_catalogue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <set>
#include <string>

#include "config/matrix_tables.h"

namespace vomex {
namespace {

// Default intra quantiser matrix of ISO/IEC 13818-2 (clause 6.3.11), raster order.
constexpr std::int16_t kIsoDefaultIntra[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

// Codes start at 1 while the catalogue is indexed from 0, so code 12 reads element 11. There is no
// range check: code 0 or a code above kCatalogueEntryCount would index outside the catalogue.
const MatrixCatalogueEntry& entry(int code) {
    return matrix_catalogue()[code - 1];
}

TEST(MatrixCatalogue, EntryOneIntraIsTheStandardDefault) {
    for (int k = 0; k < 64; ++k) EXPECT_EQ(entry(1).intra[k], kIsoDefaultIntra[k]) << k;
    // Its non-intra matrix is graded, not the standard's flat 16.
    EXPECT_EQ(entry(1).non_intra[0], 16);
    EXPECT_EQ(entry(1).non_intra[63], 33);
}

TEST(MatrixCatalogue, EveryEntryIsTransmittable) {
    for (const MatrixCatalogueEntry& e : matrix_catalogue()) {
        EXPECT_EQ(e.intra[0], 8) << e.code;  // intra DC weight is fixed in the standard
        for (int k = 0; k < 64; ++k) {
            EXPECT_GE(e.intra[k], 1) << e.code;
            EXPECT_LE(e.intra[k], 255) << e.code;
            EXPECT_GE(e.non_intra[k], 1) << e.code;
            EXPECT_LE(e.non_intra[k], 255) << e.code;
        }
    }
}

TEST(MatrixCatalogue, CodesAndNamesInOrder) {
    const char* const ini_names[] = {"MPEG",     "VX",      "NOTCH",   "QLB",
                                     "KELVI1CD", "DORN1",   "HVSGOOD", "HVSBETTER",
                                     "HVSBEST",  "ORUMAT6", "ORUMAT7", "KRY"};
    // Duplicate names collapse in the set, so a final size of 12 means that the loop met 12
    // different names.
    std::set<std::string> distinct;
    for (int code = 1; code <= kCatalogueEntryCount; ++code) {
        const MatrixCatalogueEntry& e = entry(code);
        EXPECT_EQ(e.code, code);
        EXPECT_EQ(e.ini_name, ini_names[code - 1]);
        distinct.insert(std::string(e.ini_name));
        // Entry 12 is left out because its command-line name is empty and could not equal the
        // lower-cased INI name.
        if (code <= 11) {
            EXPECT_EQ(e.shown_name, e.ini_name);
            std::string lower(e.ini_name);
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(e.command_line_name, lower);
        }
    }
    EXPECT_EQ(distinct.size(), 12u);
    EXPECT_TRUE(entry(12).command_line_name.empty());
}

TEST(MatrixCatalogue, SharedMatricesAreShared) {
    EXPECT_EQ(entry(6).intra, entry(1).intra);
    EXPECT_EQ(entry(6).non_intra, entry(3).non_intra);
    // Entries 7 ... 9 share one intra matrix except row 8, column 4.
    constexpr int kRow8Col4 = 7 * 8 + 3;
    // kRow8Col4 is 7 * 8 + 3 = 59. Entries 8 and 9 must agree there too; just the comparison with
    // entry 7 skips it.
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(entry(8).intra[k], entry(9).intra[k]) << k;
        if (k != kRow8Col4) {
            EXPECT_EQ(entry(7).intra[k], entry(8).intra[k]) << k;
        }
    }
    EXPECT_EQ(entry(7).intra[kRow8Col4], 26);
    EXPECT_EQ(entry(8).intra[kRow8Col4], 36);
}

TEST(MatrixCatalogue, SpotValuesOfTheLaterEntries) {
    struct Spot {
        int code;
        bool intra;
        // row and col count from 1: row 7, column 8 is element 6 * 8 + 7 = 55.
        int row, col, value;
    };
    const Spot spots[] = {
        {2, true, 8, 8, 87},   {2, false, 8, 8, 79},  {3, true, 5, 5, 39},   {4, true, 8, 8, 89},
        {4, false, 8, 8, 38},  {5, false, 8, 8, 124}, {5, false, 7, 8, 100}, {9, false, 8, 8, 129},
        {10, false, 8, 8, 62}, {11, true, 8, 8, 94},  {11, false, 8, 8, 99}, {12, true, 8, 8, 64},
        {12, false, 8, 8, 80},
    };
    for (const Spot& s : spots) {
        const auto& m = s.intra ? entry(s.code).intra : entry(s.code).non_intra;
        EXPECT_EQ(m[(s.row - 1) * 8 + (s.col - 1)], s.value)
            << s.code << " " << s.row << "," << s.col;
    }
}

TEST(MatrixCatalogue, CommandLineNames) {
    struct Case {
        const char* name;
        int code;
    };
    // Matching ignores case and needs the whole name, so "hvs" finds nothing. Unknown and empty
    // names give 1, the same result as "mpeg", so the code alone does not tell a fallback from a
    // match.
    const Case cases[] = {
        {"mpeg", 1},     {"vx", 2},      {"NOTCH", 3},     {"qlb", 4},     {"kelvi1cd", 5},
        {"Dorn1", 6},    {"hvsgood", 7}, {"hvsbetter", 8}, {"HVSBEST", 9}, {"orumat6", 10},
        {"orumat7", 11}, {"kry", 1},  // entry 12 only from the INI file
        {"custom", 1},   {"", 1},        {"hvs", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(matrix_code_from_command_line_name(c.name), c.code) << c.name;
}

TEST(MatrixCatalogue, ShownNames) {
    EXPECT_EQ(matrix_shown_name(0), "CUSTOM");
    EXPECT_EQ(matrix_shown_name(1), "MPEG");
    EXPECT_EQ(matrix_shown_name(11), "ORUMAT7");
    // Entry 12 exists but has no shown name, so an empty result does not by itself mean that the
    // code is out of range.
    EXPECT_TRUE(matrix_shown_name(12).empty());
    EXPECT_TRUE(matrix_shown_name(13).empty());
    EXPECT_TRUE(matrix_shown_name(-1).empty());
}

TEST(LoadMatrices, CopiesTheSelectedPair) {
    for (int code = 1; code <= kCatalogueEntryCount; ++code) {
        EncoderSettings s;
        s.matrix_code = code;
        load_matrices(s);
        EXPECT_EQ(s.intra_matrix, entry(code).intra) << code;
        EXPECT_EQ(s.non_intra_matrix, entry(code).non_intra) << code;
    }
}

TEST(LoadMatrices, CustomPairAndCodesOutsideTheCatalogue) {
    EncoderSettings s;
    s.custom_intra_matrix.fill(16);
    s.custom_non_intra_matrix.fill(16);
    s.matrix_code = kCustomMatrixCode;
    load_matrices(s);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(s.intra_matrix[k], 16);
        EXPECT_EQ(s.non_intra_matrix[k], 16);
    }
    // Without a *CUSTOMMATRIX line the custom pair is entry 1.
    EncoderSettings fresh;
    fresh.matrix_code = kCustomMatrixCode;
    load_matrices(fresh);
    EXPECT_EQ(fresh.intra_matrix, entry(1).intra);
    EXPECT_EQ(fresh.non_intra_matrix, entry(1).non_intra);

    EncoderSettings out_of_range;
    // Loading entry 3 first tells "left unchanged" apart from "fell back to entry 1": at row 5,
    // column 5 entry 3 has 39 where entry 1 has 32.
    out_of_range.matrix_code = 3;
    load_matrices(out_of_range);
    out_of_range.matrix_code = 13;
    load_matrices(out_of_range);
    EXPECT_EQ(out_of_range.intra_matrix, entry(3).intra);
}

TEST(CustomMatrixValues, OnlyTransmittableWeightsWithA16BitReciprocal) {
    // The reciprocal is 65536 / weight: weight 1 gives 65536, one more than 16 bits can hold,
    // while 2 gives 32768. The upper end, 255, is the largest eight-bit weight.
    for (std::int32_t v : {-1, 0, 1, 256, 1000}) EXPECT_FALSE(custom_matrix_value_valid(v)) << v;
    for (std::int32_t v : {2, 16, 255}) EXPECT_TRUE(custom_matrix_value_valid(v)) << v;
}

TEST(MatrixTables, DerivedFromTheMatricesInUse) {
    EncoderSettings s;
    s.matrix_code = 5;
    load_matrices(s);
    auto tables = std::make_unique<QuantTables>();
    build_matrix_tables(s, *tables);
    // reciprocal = 65536 / weight (integer division); product = weight x the
    // non-linear scale of the code: code 1 -> 1, code 31 -> 112.
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(tables->intra_reciprocal[k], 65536 / s.intra_matrix[k]) << k;
        EXPECT_EQ(tables->non_intra_reciprocal[k], 65536 / s.non_intra_matrix[k]) << k;
        EXPECT_EQ(tables->intra_products[k], s.intra_matrix[k]) << k;
        // Products lie in blocks of 64, one per quantiser code, so code 31 starts at 30 * 64 =
        // 1920. Entry 5's last non-intra weight, 124, gives 124 * 112 = 13888 at index 1983.
        EXPECT_EQ(tables->non_intra_products[30 * 64 + k], s.non_intra_matrix[k] * 112) << k;
    }
}

}  // namespace
}  // namespace vomex
