// Variable-length code tables of ISO/IEC 13818-2, Annex B.
//
// Each entry is a code value written right-aligned in `length` bits; length 0
// marks an index the standard gives no code. Sign bits of the coefficient and
// motion codes are not part of the tables: the writers append them.
#pragma once

#include <array>
#include <cstdint>

namespace vomex {

struct VlcCode {
    std::uint16_t value = 0;
    std::uint8_t length = 0;
};

constexpr bool operator==(VlcCode a, VlcCode b) {
    return a.value == b.value && a.length == b.length;
}

// Table B-1, indexed by macroblock_address_increment 1 ... 33 (entry 0 unused).
inline constexpr std::array<VlcCode, 34> kMacroblockAddressIncrement = {{
    {0, 0},
    {0b1, 1},
    {0b011, 3},
    {0b010, 3},
    {0b0011, 4},
    {0b0010, 4},
    {0b0001'1, 5},
    {0b0001'0, 5},
    {0b0000'111, 7},
    {0b0000'110, 7},
    {0b0000'1011, 8},  // 10
    {0b0000'1010, 8},
    {0b0000'1001, 8},
    {0b0000'1000, 8},
    {0b0000'0111, 8},
    {0b0000'0110, 8},
    {0b0000'0101'11, 10},
    {0b0000'0101'10, 10},
    {0b0000'0101'01, 10},
    {0b0000'0101'00, 10},
    {0b0000'0100'11, 10},  // 20
    {0b0000'0100'10, 10},
    {0b0000'0100'011, 11},
    {0b0000'0100'010, 11},
    {0b0000'0100'001, 11},
    {0b0000'0100'000, 11},
    {0b0000'0011'111, 11},
    {0b0000'0011'110, 11},
    {0b0000'0011'101, 11},
    {0b0000'0011'100, 11},
    {0b0000'0011'011, 11},  // 30
    {0b0000'0011'010, 11},
    {0b0000'0011'001, 11},
    {0b0000'0011'000, 11},
}};

// Adds 33 to the increment that follows it.
inline constexpr VlcCode kMacroblockEscape = {0b0000'0001'000, 11};

// macroblock_type flags; a table index is their sum.
inline constexpr int kMbQuant = 16;
inline constexpr int kMbMotionForward = 8;
inline constexpr int kMbMotionBackward = 4;
inline constexpr int kMbPattern = 2;
inline constexpr int kMbIntra = 1;

// Table B-2, I-pictures, indexed by mb_type.
inline constexpr std::array<VlcCode, 32> kMacroblockTypeI = [] {
    std::array<VlcCode, 32> t{};
    t[kMbIntra] = {0b1, 1};
    t[kMbIntra | kMbQuant] = {0b01, 2};
    return t;
}();

// Table B-3, P-pictures, indexed by mb_type.
inline constexpr std::array<VlcCode, 32> kMacroblockTypeP = [] {
    std::array<VlcCode, 32> t{};
    t[kMbMotionForward | kMbPattern] = {0b1, 1};
    t[kMbPattern] = {0b01, 2};
    t[kMbMotionForward] = {0b001, 3};
    t[kMbIntra] = {0b0001'1, 5};
    t[kMbQuant | kMbMotionForward | kMbPattern] = {0b0001'0, 5};
    t[kMbQuant | kMbPattern] = {0b0000'1, 5};
    t[kMbQuant | kMbIntra] = {0b0000'01, 6};
    return t;
}();

// Table B-4, B-pictures, indexed by mb_type.
inline constexpr std::array<VlcCode, 32> kMacroblockTypeB = [] {
    constexpr int kBoth = kMbMotionForward | kMbMotionBackward;
    std::array<VlcCode, 32> t{};
    t[kBoth] = {0b10, 2};
    t[kBoth | kMbPattern] = {0b11, 2};
    t[kMbMotionBackward] = {0b010, 3};
    t[kMbMotionBackward | kMbPattern] = {0b011, 3};
    t[kMbMotionForward] = {0b0010, 4};
    t[kMbMotionForward | kMbPattern] = {0b0011, 4};
    t[kMbIntra] = {0b0001'1, 5};
    t[kMbQuant | kBoth | kMbPattern] = {0b0001'0, 5};
    t[kMbQuant | kMbMotionForward | kMbPattern] = {0b0000'11, 6};
    t[kMbQuant | kMbMotionBackward | kMbPattern] = {0b0000'10, 6};
    t[kMbQuant | kMbIntra] = {0b0000'01, 6};
    return t;
}();

// Table B-9, indexed by coded_block_pattern (bit 5 = Y0 ... bit 0 = Cr).
// Entry 0 exists in the standard but must not be used with 4:2:0.
inline constexpr std::array<VlcCode, 64> kCodedBlockPattern = {{
    {0b0000'0000'1, 9}, {0b0101'1, 5},    {0b0100'1, 5},    {0b0011'01, 6},
    {0b1101, 4},        {0b0010'111, 7},  {0b0010'011, 7},  {0b0001'1111, 8},
    {0b1100, 4},        {0b0010'110, 7},  {0b0010'010, 7},  {0b0001'1110, 8},
    {0b1001'1, 5},      {0b0001'1011, 8}, {0b0001'0111, 8}, {0b0001'0011, 8},
    {0b1011, 4},        {0b0010'101, 7},  {0b0010'001, 7},  {0b0001'1101, 8},
    {0b1000'1, 5},      {0b0001'1001, 8}, {0b0001'0101, 8}, {0b0001'0001, 8},
    {0b0011'11, 6},     {0b0000'1111, 8}, {0b0000'1101, 8}, {0b0000'0001'1, 9},
    {0b0111'1, 5},      {0b0000'1011, 8}, {0b0000'0111, 8}, {0b0000'0011'1, 9},
    {0b1010, 4},        {0b0010'100, 7},  {0b0010'000, 7},  {0b0001'1100, 8},
    {0b0011'10, 6},     {0b0000'1110, 8}, {0b0000'1100, 8}, {0b0000'0001'0, 9},
    {0b1000'0, 5},      {0b0001'1000, 8}, {0b0001'0100, 8}, {0b0001'0000, 8},
    {0b0111'0, 5},      {0b0000'1010, 8}, {0b0000'0110, 8}, {0b0000'0011'0, 9},
    {0b1001'0, 5},      {0b0001'1010, 8}, {0b0001'0110, 8}, {0b0001'0010, 8},
    {0b0110'1, 5},      {0b0000'1001, 8}, {0b0000'0101, 8}, {0b0000'0010'1, 9},
    {0b0110'0, 5},      {0b0000'1000, 8}, {0b0000'0100, 8}, {0b0000'0010'0, 9},
    {0b111, 3},         {0b0101'0, 5},    {0b0100'0, 5},    {0b0011'00, 6},
}};

// Table B-10, indexed by |motion_code| 0 ... 16; a sign bit follows non-zero codes.
inline constexpr std::array<VlcCode, 17> kMotionCode = {{
    {0b1, 1},
    {0b01, 2},
    {0b001, 3},
    {0b0001, 4},
    {0b0000'11, 6},
    {0b0000'101, 7},
    {0b0000'100, 7},
    {0b0000'011, 7},
    {0b0000'0101'1, 9},
    {0b0000'0101'0, 9},
    {0b0000'0100'1, 9},
    {0b0000'0100'01, 10},
    {0b0000'0100'00, 10},
    {0b0000'0011'11, 10},
    {0b0000'0011'10, 10},
    {0b0000'0011'01, 10},
    {0b0000'0011'00, 10},
}};

// Table B-12, indexed by dct_dc_size_luminance 0 ... 11.
inline constexpr std::array<VlcCode, 12> kDctDcSizeLuminance = {{
    {0b100, 3},
    {0b00, 2},
    {0b01, 2},
    {0b101, 3},
    {0b110, 3},
    {0b1110, 4},
    {0b1111'0, 5},
    {0b1111'10, 6},
    {0b1111'110, 7},
    {0b1111'1110, 8},
    {0b1111'1111'0, 9},
    {0b1111'1111'1, 9},
}};

// Table B-13, indexed by dct_dc_size_chrominance 0 ... 11.
inline constexpr std::array<VlcCode, 12> kDctDcSizeChrominance = {{
    {0b00, 2},
    {0b01, 2},
    {0b10, 2},
    {0b110, 3},
    {0b1110, 4},
    {0b1111'0, 5},
    {0b1111'10, 6},
    {0b1111'110, 7},
    {0b1111'1110, 8},
    {0b1111'1111'0, 9},
    {0b1111'1111'10, 10},
    {0b1111'1111'11, 10},
}};

// A run-level table in three parts that together hold every entry of the
// standard's table. Codes exclude the sign bit. The run 0, level 1 entry is the
// form for a coefficient that is not the first of a non-intra block.
struct RunLevelTable {
    std::array<VlcCode, 40> run0;      // level 1 ... 40
    std::array<VlcCode, 18> run1;      // level 1 ... 18
    std::array<VlcCode, 150> general;  // run 2 ... 31, level 1 ... 5: [5 * (run - 2) + level - 1]
};

inline constexpr int kRunLevelMaxRun = 31;
inline constexpr int kRunLevelGeneralMaxLevel = 5;

// The code of (run, level), level >= 1; length 0 when the pair must be escaped.
constexpr VlcCode run_level_code(const RunLevelTable& table, int run, int level) {
    if (run == 0) return level <= 40 ? table.run0[level - 1] : VlcCode{};
    if (run == 1) return level <= 18 ? table.run1[level - 1] : VlcCode{};
    if (run <= kRunLevelMaxRun && level <= kRunLevelGeneralMaxLevel) {
        return table.general[5 * (run - 2) + level - 1];
    }
    return VlcCode{};
}

namespace vlc_detail {

struct RunLevelEntry {
    int run;
    int level;
    VlcCode code;
};

// Spreads (run, level, code) rows into the three-part layout.
template <std::size_t N>
constexpr RunLevelTable make_run_level_table(const std::array<RunLevelEntry, N>& rows) {
    RunLevelTable t{};
    for (const RunLevelEntry& e : rows) {
        if (e.run == 0) {
            t.run0[e.level - 1] = e.code;
        } else if (e.run == 1) {
            t.run1[e.level - 1] = e.code;
        } else {
            t.general[5 * (e.run - 2) + e.level - 1] = e.code;
        }
    }
    return t;
}

// Table B-14 rows, by run and level.
inline constexpr std::array<RunLevelEntry, 111> kTableZeroRows = {{
    // run 0
    {0, 1, {0b11, 2}},
    {0, 2, {0b0100, 4}},
    {0, 3, {0b0010'1, 5}},
    {0, 4, {0b0000'110, 7}},
    {0, 5, {0b0010'0110, 8}},
    {0, 6, {0b0010'0001, 8}},
    {0, 7, {0b0000'0010'10, 10}},
    {0, 8, {0b0000'0001'1101, 12}},
    {0, 9, {0b0000'0001'1000, 12}},
    {0, 10, {0b0000'0001'0011, 12}},
    {0, 11, {0b0000'0001'0000, 12}},
    {0, 12, {0b0000'0000'1101'0, 13}},
    {0, 13, {0b0000'0000'1100'1, 13}},
    {0, 14, {0b0000'0000'1100'0, 13}},
    {0, 15, {0b0000'0000'1011'1, 13}},
    {0, 16, {0b0000'0000'0111'11, 14}},
    {0, 17, {0b0000'0000'0111'10, 14}},
    {0, 18, {0b0000'0000'0111'01, 14}},
    {0, 19, {0b0000'0000'0111'00, 14}},
    {0, 20, {0b0000'0000'0110'11, 14}},
    {0, 21, {0b0000'0000'0110'10, 14}},
    {0, 22, {0b0000'0000'0110'01, 14}},
    {0, 23, {0b0000'0000'0110'00, 14}},
    {0, 24, {0b0000'0000'0101'11, 14}},
    {0, 25, {0b0000'0000'0101'10, 14}},
    {0, 26, {0b0000'0000'0101'01, 14}},
    {0, 27, {0b0000'0000'0101'00, 14}},
    {0, 28, {0b0000'0000'0100'11, 14}},
    {0, 29, {0b0000'0000'0100'10, 14}},
    {0, 30, {0b0000'0000'0100'01, 14}},
    {0, 31, {0b0000'0000'0100'00, 14}},
    {0, 32, {0b0000'0000'0011'000, 15}},
    {0, 33, {0b0000'0000'0010'111, 15}},
    {0, 34, {0b0000'0000'0010'110, 15}},
    {0, 35, {0b0000'0000'0010'101, 15}},
    {0, 36, {0b0000'0000'0010'100, 15}},
    {0, 37, {0b0000'0000'0010'011, 15}},
    {0, 38, {0b0000'0000'0010'010, 15}},
    {0, 39, {0b0000'0000'0010'001, 15}},
    {0, 40, {0b0000'0000'0010'000, 15}},
    // run 1
    {1, 1, {0b011, 3}},
    {1, 2, {0b0001'10, 6}},
    {1, 3, {0b0010'0101, 8}},
    {1, 4, {0b0000'0011'00, 10}},
    {1, 5, {0b0000'0001'1011, 12}},
    {1, 6, {0b0000'0000'1011'0, 13}},
    {1, 7, {0b0000'0000'1010'1, 13}},
    {1, 8, {0b0000'0000'0011'111, 15}},
    {1, 9, {0b0000'0000'0011'110, 15}},
    {1, 10, {0b0000'0000'0011'101, 15}},
    {1, 11, {0b0000'0000'0011'100, 15}},
    {1, 12, {0b0000'0000'0011'011, 15}},
    {1, 13, {0b0000'0000'0011'010, 15}},
    {1, 14, {0b0000'0000'0011'001, 15}},
    {1, 15, {0b0000'0000'0001'0011, 16}},
    {1, 16, {0b0000'0000'0001'0010, 16}},
    {1, 17, {0b0000'0000'0001'0001, 16}},
    {1, 18, {0b0000'0000'0001'0000, 16}},
    // runs 2 ... 31
    {2, 1, {0b0101, 4}},
    {2, 2, {0b0000'100, 7}},
    {2, 3, {0b0000'0010'11, 10}},
    {2, 4, {0b0000'0001'0100, 12}},
    {2, 5, {0b0000'0000'1010'0, 13}},
    {3, 1, {0b0011'1, 5}},
    {3, 2, {0b0010'0100, 8}},
    {3, 3, {0b0000'0001'1100, 12}},
    {3, 4, {0b0000'0000'1001'1, 13}},
    {4, 1, {0b0011'0, 5}},
    {4, 2, {0b0000'0011'11, 10}},
    {4, 3, {0b0000'0001'0010, 12}},
    {5, 1, {0b0001'11, 6}},
    {5, 2, {0b0000'0010'01, 10}},
    {5, 3, {0b0000'0000'1001'0, 13}},
    {6, 1, {0b0001'01, 6}},
    {6, 2, {0b0000'0001'1110, 12}},
    {6, 3, {0b0000'0000'0001'0100, 16}},
    {7, 1, {0b0001'00, 6}},
    {7, 2, {0b0000'0001'0101, 12}},
    {8, 1, {0b0000'111, 7}},
    {8, 2, {0b0000'0001'0001, 12}},
    {9, 1, {0b0000'101, 7}},
    {9, 2, {0b0000'0000'1000'1, 13}},
    {10, 1, {0b0010'0111, 8}},
    {10, 2, {0b0000'0000'1000'0, 13}},
    {11, 1, {0b0010'0011, 8}},
    {11, 2, {0b0000'0000'0001'1010, 16}},
    {12, 1, {0b0010'0010, 8}},
    {12, 2, {0b0000'0000'0001'1001, 16}},
    {13, 1, {0b0010'0000, 8}},
    {13, 2, {0b0000'0000'0001'1000, 16}},
    {14, 1, {0b0000'0011'10, 10}},
    {14, 2, {0b0000'0000'0001'0111, 16}},
    {15, 1, {0b0000'0011'01, 10}},
    {15, 2, {0b0000'0000'0001'0110, 16}},
    {16, 1, {0b0000'0010'00, 10}},
    {16, 2, {0b0000'0000'0001'0101, 16}},
    {17, 1, {0b0000'0001'1111, 12}},
    {18, 1, {0b0000'0001'1010, 12}},
    {19, 1, {0b0000'0001'1001, 12}},
    {20, 1, {0b0000'0001'0111, 12}},
    {21, 1, {0b0000'0001'0110, 12}},
    {22, 1, {0b0000'0000'1111'1, 13}},
    {23, 1, {0b0000'0000'1111'0, 13}},
    {24, 1, {0b0000'0000'1110'1, 13}},
    {25, 1, {0b0000'0000'1110'0, 13}},
    {26, 1, {0b0000'0000'1101'1, 13}},
    {27, 1, {0b0000'0000'0001'1111, 16}},
    {28, 1, {0b0000'0000'0001'1110, 16}},
    {29, 1, {0b0000'0000'0001'1101, 16}},
    {30, 1, {0b0000'0000'0001'1100, 16}},
    {31, 1, {0b0000'0000'0001'1011, 16}},
}};

// Table B-15 rows, by run and level. It rearranges the short codes; its codes
// of 12 bits and more are those of table zero, and the long table-zero codes of
// the pairs it shortened stay unused.
inline constexpr std::array<RunLevelEntry, 111> kTableOneRows = {{
    // run 0
    {0, 1, {0b10, 2}},
    {0, 2, {0b110, 3}},
    {0, 3, {0b0111, 4}},
    {0, 4, {0b1110'0, 5}},
    {0, 5, {0b1110'1, 5}},
    {0, 6, {0b0001'01, 6}},
    {0, 7, {0b0001'00, 6}},
    {0, 8, {0b1111'011, 7}},
    {0, 9, {0b1111'100, 7}},
    {0, 10, {0b0010'0011, 8}},
    {0, 11, {0b0010'0010, 8}},
    {0, 12, {0b1111'1010, 8}},
    {0, 13, {0b1111'1011, 8}},
    {0, 14, {0b1111'1110, 8}},
    {0, 15, {0b1111'1111, 8}},
    {0, 16, {0b0000'0000'0111'11, 14}},
    {0, 17, {0b0000'0000'0111'10, 14}},
    {0, 18, {0b0000'0000'0111'01, 14}},
    {0, 19, {0b0000'0000'0111'00, 14}},
    {0, 20, {0b0000'0000'0110'11, 14}},
    {0, 21, {0b0000'0000'0110'10, 14}},
    {0, 22, {0b0000'0000'0110'01, 14}},
    {0, 23, {0b0000'0000'0110'00, 14}},
    {0, 24, {0b0000'0000'0101'11, 14}},
    {0, 25, {0b0000'0000'0101'10, 14}},
    {0, 26, {0b0000'0000'0101'01, 14}},
    {0, 27, {0b0000'0000'0101'00, 14}},
    {0, 28, {0b0000'0000'0100'11, 14}},
    {0, 29, {0b0000'0000'0100'10, 14}},
    {0, 30, {0b0000'0000'0100'01, 14}},
    {0, 31, {0b0000'0000'0100'00, 14}},
    {0, 32, {0b0000'0000'0011'000, 15}},
    {0, 33, {0b0000'0000'0010'111, 15}},
    {0, 34, {0b0000'0000'0010'110, 15}},
    {0, 35, {0b0000'0000'0010'101, 15}},
    {0, 36, {0b0000'0000'0010'100, 15}},
    {0, 37, {0b0000'0000'0010'011, 15}},
    {0, 38, {0b0000'0000'0010'010, 15}},
    {0, 39, {0b0000'0000'0010'001, 15}},
    {0, 40, {0b0000'0000'0010'000, 15}},
    // run 1
    {1, 1, {0b010, 3}},
    {1, 2, {0b0011'0, 5}},
    {1, 3, {0b1111'001, 7}},
    {1, 4, {0b0010'0111, 8}},
    {1, 5, {0b0010'0000, 8}},
    {1, 6, {0b0000'0000'1011'0, 13}},
    {1, 7, {0b0000'0000'1010'1, 13}},
    {1, 8, {0b0000'0000'0011'111, 15}},
    {1, 9, {0b0000'0000'0011'110, 15}},
    {1, 10, {0b0000'0000'0011'101, 15}},
    {1, 11, {0b0000'0000'0011'100, 15}},
    {1, 12, {0b0000'0000'0011'011, 15}},
    {1, 13, {0b0000'0000'0011'010, 15}},
    {1, 14, {0b0000'0000'0011'001, 15}},
    {1, 15, {0b0000'0000'0001'0011, 16}},
    {1, 16, {0b0000'0000'0001'0010, 16}},
    {1, 17, {0b0000'0000'0001'0001, 16}},
    {1, 18, {0b0000'0000'0001'0000, 16}},
    // runs 2 ... 31
    {2, 1, {0b0010'1, 5}},
    {2, 2, {0b0000'111, 7}},
    {2, 3, {0b1111'1100, 8}},
    {2, 4, {0b0000'0011'00, 10}},
    {2, 5, {0b0000'0000'1010'0, 13}},
    {3, 1, {0b0011'1, 5}},
    {3, 2, {0b0010'0110, 8}},
    {3, 3, {0b0000'0001'1100, 12}},
    {3, 4, {0b0000'0000'1001'1, 13}},
    {4, 1, {0b0001'10, 6}},
    {4, 2, {0b1111'1101, 8}},
    {4, 3, {0b0000'0001'0010, 12}},
    {5, 1, {0b0001'11, 6}},
    {5, 2, {0b0000'0010'0, 9}},
    {5, 3, {0b0000'0000'1001'0, 13}},
    {6, 1, {0b0000'110, 7}},
    {6, 2, {0b0000'0001'1110, 12}},
    {6, 3, {0b0000'0000'0001'0100, 16}},
    {7, 1, {0b0000'100, 7}},
    {7, 2, {0b0000'0001'0101, 12}},
    {8, 1, {0b0000'101, 7}},
    {8, 2, {0b0000'0001'0001, 12}},
    {9, 1, {0b1111'000, 7}},
    {9, 2, {0b0000'0000'1000'1, 13}},
    {10, 1, {0b1111'010, 7}},
    {10, 2, {0b0000'0000'1000'0, 13}},
    {11, 1, {0b0010'0001, 8}},
    {11, 2, {0b0000'0000'0001'1010, 16}},
    {12, 1, {0b0010'0101, 8}},
    {12, 2, {0b0000'0000'0001'1001, 16}},
    {13, 1, {0b0010'0100, 8}},
    {13, 2, {0b0000'0000'0001'1000, 16}},
    {14, 1, {0b0000'0010'1, 9}},
    {14, 2, {0b0000'0000'0001'0111, 16}},
    {15, 1, {0b0000'0011'1, 9}},
    {15, 2, {0b0000'0000'0001'0110, 16}},
    {16, 1, {0b0000'0011'01, 10}},
    {16, 2, {0b0000'0000'0001'0101, 16}},
    {17, 1, {0b0000'0001'1111, 12}},
    {18, 1, {0b0000'0001'1010, 12}},
    {19, 1, {0b0000'0001'1001, 12}},
    {20, 1, {0b0000'0001'0111, 12}},
    {21, 1, {0b0000'0001'0110, 12}},
    {22, 1, {0b0000'0000'1111'1, 13}},
    {23, 1, {0b0000'0000'1111'0, 13}},
    {24, 1, {0b0000'0000'1110'1, 13}},
    {25, 1, {0b0000'0000'1110'0, 13}},
    {26, 1, {0b0000'0000'1101'1, 13}},
    {27, 1, {0b0000'0000'0001'1111, 16}},
    {28, 1, {0b0000'0000'0001'1110, 16}},
    {29, 1, {0b0000'0000'0001'1101, 16}},
    {30, 1, {0b0000'0000'0001'1100, 16}},
    {31, 1, {0b0000'0000'0001'1011, 16}},
}};

}  // namespace vlc_detail

// Table B-14: DCT coefficients, table zero.
inline constexpr RunLevelTable kDctTableZero =
    vlc_detail::make_run_level_table(vlc_detail::kTableZeroRows);

// Table B-15: DCT coefficients, table one (intra blocks when intra_vlc_format is 1).
inline constexpr RunLevelTable kDctTableOne =
    vlc_detail::make_run_level_table(vlc_detail::kTableOneRows);

// The first coefficient of a non-intra block, run 0 and level 1, in table zero:
// the single bit 1 (then the sign). End of block cannot start such a block.
inline constexpr VlcCode kDctFirstCoefficient = {0b1, 1};

// Escape: followed by the run in 6 bits and the level in 12 bits (two's complement).
inline constexpr VlcCode kDctEscape = {0b0000'01, 6};
inline constexpr int kEscapeRunBits = 6;
inline constexpr int kEscapeLevelBits = 12;

inline constexpr VlcCode kEndOfBlockTableZero = {0b10, 2};
inline constexpr VlcCode kEndOfBlockTableOne = {0b0110, 4};

}  // namespace vomex
