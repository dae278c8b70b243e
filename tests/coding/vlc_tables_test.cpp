#include "coding/vlc_tables.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "vlc_published_tables.h"
#include "vlc_test_bits.h"

namespace vomex {
namespace {

using vlc_test::code_bits;
using vlc_test::CodeRow;
using vlc_test::compact;
using vlc_test::RunLevelRow;

bool prefix_free(const std::vector<std::string>& codes) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
        for (std::size_t j = 0; j < codes.size(); ++j) {
            if (i != j && codes[j].starts_with(codes[i])) return false;
        }
    }
    return true;
}

// The largest subtrees of the binary code tree that no code reaches.
void collect_unused(const std::vector<std::string>& codes, const std::string& prefix,
                    std::vector<std::string>& out) {
    bool below = false;
    for (const std::string& c : codes) {
        if (c == prefix) return;
        if (c.starts_with(prefix)) below = true;
    }
    if (!below) {
        out.push_back(prefix);
        return;
    }
    collect_unused(codes, prefix + "0", out);
    collect_unused(codes, prefix + "1", out);
}

std::vector<std::string> unused_space(const std::vector<std::string>& codes) {
    std::vector<std::string> out;
    collect_unused(codes, "", out);
    return out;
}

std::vector<std::string> codes_of(std::span<const VlcCode> table) {
    std::vector<std::string> out;
    for (VlcCode c : table) {
        if (c.length > 0) out.push_back(code_bits(c));
    }
    return out;
}

std::vector<std::string> codes_of(const RunLevelTable& t) {
    std::vector<std::string> out = codes_of(t.run0);
    for (const auto& s : codes_of(t.run1)) out.push_back(s);
    for (const auto& s : codes_of(t.general)) out.push_back(s);
    return out;
}

std::vector<std::string> with(std::vector<std::string> codes,
                              std::initializer_list<VlcCode> extra) {
    for (VlcCode c : extra) codes.push_back(code_bits(c));
    return codes;
}

struct SmallTableCase {
    const char* name;
    std::span<const VlcCode> ours;
    const std::vector<CodeRow>* published;
};

TEST(VlcTables, SmallTablesMatchPublishedRows) {
    const SmallTableCase cases[] = {
        {"B-1", kMacroblockAddressIncrement, &vlc_test::kPublishedB1},
        {"B-2", kMacroblockTypeI, &vlc_test::kPublishedB2},
        {"B-3", kMacroblockTypeP, &vlc_test::kPublishedB3},
        {"B-4", kMacroblockTypeB, &vlc_test::kPublishedB4},
        {"B-9", kCodedBlockPattern, &vlc_test::kPublishedB9},
        {"B-10", kMotionCode, &vlc_test::kPublishedB10},
        {"B-12", kDctDcSizeLuminance, &vlc_test::kPublishedB12},
        {"B-13", kDctDcSizeChrominance, &vlc_test::kPublishedB13},
    };
    for (const SmallTableCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const CodeRow& row : *c.published) {
            ASSERT_LT(row.value, static_cast<int>(c.ours.size()));
            EXPECT_EQ(code_bits(c.ours[row.value]), compact(row.bits)) << "index " << row.value;
        }
        // Nothing beyond the published rows has a code.
        EXPECT_EQ(codes_of(c.ours).size(), c.published->size());
    }
}

TEST(VlcTables, SingleCodesMatchPublished) {
    EXPECT_EQ(code_bits(kMacroblockEscape), compact(vlc_test::kPublishedMbEscape));
    EXPECT_EQ(code_bits(kDctEscape), compact(vlc_test::kPublishedDctEscape));
    EXPECT_EQ(code_bits(kEndOfBlockTableZero), compact(vlc_test::kPublishedEobTableZero));
    EXPECT_EQ(code_bits(kEndOfBlockTableOne), compact(vlc_test::kPublishedEobTableOne));
    EXPECT_EQ(code_bits(kDctFirstCoefficient), compact(vlc_test::kPublishedFirstCoefficient));
}

TEST(VlcTables, RunLevelTablesMatchPublishedRows) {
    const std::pair<const RunLevelTable*, const std::vector<RunLevelRow>*> cases[] = {
        {&kDctTableZero, &vlc_test::kPublishedB14},
        {&kDctTableOne, &vlc_test::kPublishedB15},
    };
    for (const auto& [table, rows] : cases) {
        SCOPED_TRACE(table == &kDctTableZero ? "B-14" : "B-15");
        ASSERT_EQ(rows->size(), 111u);
        for (const RunLevelRow& row : *rows) {
            EXPECT_EQ(code_bits(run_level_code(*table, row.run, row.level)), compact(row.bits))
                << "run " << row.run << " level " << row.level;
        }
        EXPECT_EQ(codes_of(*table).size(), rows->size());
    }
}

TEST(VlcTables, RunLevelLookupEscapesOutsideTheTable) {
    struct Case {
        int run, level;
        bool has_code;
    };
    const Case cases[] = {
        {0, 40, true},  {0, 41, false}, {1, 18, true},    {1, 19, false}, {2, 5, true},
        {2, 6, false},  {5, 3, true},   {5, 4, false},    {31, 1, true},  {31, 2, false},
        {32, 1, false}, {62, 1, false}, {0, 2047, false},
    };
    for (const RunLevelTable* table : {&kDctTableZero, &kDctTableOne}) {
        for (const Case& c : cases) {
            EXPECT_EQ(run_level_code(*table, c.run, c.level).length > 0, c.has_code)
                << "run " << c.run << " level " << c.level;
        }
    }
}

// Each table is a prefix code, and the code space it leaves free is exactly
// what the standard leaves free: prefixes of eight or more zeros that would
// imitate a start code, and reserved codes. Any wrong bit in a code shows up
// as a clash or as a changed gap.
TEST(VlcTables, PrefixFreeWithOnlyTheStandardsGaps) {
    struct Case {
        const char* name;
        std::vector<std::string> codes;
        std::vector<std::string> unused;
    };
    std::vector<std::string> first_context = codes_of(kDctTableZero);
    for (auto& c : first_context) {
        if (c == "11") c = "1";  // run 0, level 1 as the first coefficient; no end of block
    }
    const Case cases[] = {
        // 0000 0001 111 was the stuffing code of ISO/IEC 11172-2; MPEG-2 dropped it.
        {"B-1",
         with(codes_of(kMacroblockAddressIncrement), {kMacroblockEscape}),
         {"00000000", "00000001001", "0000000101", "000000011", "00000010"}},
        {"B-2", codes_of(kMacroblockTypeI), {"00"}},
        {"B-3", codes_of(kMacroblockTypeP), {"000000"}},
        {"B-4", codes_of(kMacroblockTypeB), {"000000"}},
        {"B-9", codes_of(kCodedBlockPattern), {"000000000"}},
        {"B-10", codes_of(kMotionCode), {"0000000", "00000010"}},
        {"B-12", codes_of(kDctDcSizeLuminance), {}},
        {"B-13", codes_of(kDctDcSizeChrominance), {}},
        {"B-14",
         with(codes_of(kDctTableZero), {kEndOfBlockTableZero, kDctEscape}),
         {"000000000000"}},
        {"B-14 first coefficient", with(first_context, {kDctEscape}), {"000000000000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(prefix_free(c.codes));
        EXPECT_EQ(unused_space(c.codes), c.unused);
    }
}

// Table one moves some pairs to shorter codes; the long table-zero codes of
// those pairs stay reserved in it, so table one plus those codes fills the
// same space as table zero.
TEST(VlcTables, TableOneKeepsTableZerosLongCodesReserved) {
    std::vector<std::string> codes =
        with(codes_of(kDctTableOne), {kEndOfBlockTableOne, kDctEscape});
    int reserved = 0;
    for (const RunLevelRow& row : vlc_test::kPublishedB14) {
        const VlcCode zero = run_level_code(kDctTableZero, row.run, row.level);
        const VlcCode one = run_level_code(kDctTableOne, row.run, row.level);
        if (zero.length >= 12 && !(zero == one)) {
            codes.push_back(code_bits(zero));
            ++reserved;
        }
    }
    EXPECT_EQ(reserved, 10);  // run 0 levels 8 ... 15, run 1 level 5, run 2 level 4
    EXPECT_TRUE(prefix_free(codes));
    EXPECT_EQ(unused_space(codes), std::vector<std::string>{"000000000000"});
}

}  // namespace
}  // namespace vomex
