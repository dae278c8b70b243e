/*
 * Checks how a closed flag, m and n turn into a group of pictures: its display pattern, the order
 * in which its pictures are coded and the slots they refer to. A picture's slot is its display
 * position plus 2, and slot 1 is the anchor, the reference carried over from the group before.
 * Hand-written patterns and one traced group pin down exact results, and a sweep over many shapes
 * then checks the rules that hold whatever the pattern. The last test covers the choice of a group
 * length for a given distance.
 */
#include "passes/group_structure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace vomex {
namespace {

struct PatternCase {
    bool closed;
    int m;
    int n;
    const char* pattern;
};

TEST(GroupStructure, DisplayPatterns) {
    const PatternCase cases[] = {
        {true, 2, 8, "IBPBPBBP"},
        {true, 3, 14, "IBBPBBPBBPBBBP"},
        {false, 1, 7, "BIBPBPP"},
        {false, 1, 2, "BI"},
        {false, 2, 13, "BBIBBPBBPBPBP"},
        {false, 2, 1, "I"},
        {false, 2, 2, "BI"},
        {false, 2, 4, "BIBP"},
        {false, 2, 15, "BBIBBPBBPBBPBBP"},
        {false, 3, 13, "BBIBBPBBPBBBP"},
        {false, 3, 3, "BBI"},
        {false, 3, 5, "BIBBP"},
        {false, 3, 8, "BBBIBBBP"},
        {true, 0, 5, "IPPPP"},
        {false, 0, 4, "IPPP"},
        {true, 2, 1, "I"},
        {true, 2, 15, "IBPBBPBBPBBPBBP"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_pattern(build_group_structure(c.closed, c.m, c.n)), c.pattern)
            << "closed " << c.closed << " m " << c.m << " n " << c.n;
    }
}

TEST(GroupStructure, CodingOrderAndReferences) {
    // Open m = 2, n = 13: BBIBBPBBPBPBP.
    const GroupStructure g = build_group_structure(false, 2, 13);
    const int expected_order[] = {2, 0, 1, 5, 3, 4, 8, 6, 7, 10, 9, 12, 11};
    for (int k = 0; k < 13; ++k) EXPECT_EQ(g.coding_order[k], expected_order[k]) << k;
    // Leading B-pictures refer to slot 1 and to the I-picture (slot 4).
    EXPECT_EQ(g.pictures[0].forward_slot, 1);
    EXPECT_EQ(g.pictures[0].backward_slot, 4);
    // Slot 0 stands for no reference.
    EXPECT_EQ(g.pictures[2].forward_slot, 0);
    EXPECT_EQ(g.pictures[5].forward_slot, 4);   // first P refers to the I
    EXPECT_EQ(g.pictures[9].forward_slot, 10);  // B between P at 8 and P at 10
    EXPECT_EQ(g.pictures[9].backward_slot, 12);
}

// Every structure the encoder can ask for obeys the same invariants.
TEST(GroupStructure, InvariantsForEveryShape) {
    for (bool closed : {true, false}) {
        for (int m = 0; m <= 3; ++m) {
            for (int n = 1; n <= kMaxGroupLength; ++n) {
                const GroupStructure g = build_group_structure(closed, m, n);
                SCOPED_TRACE(::testing::Message()
                             << closed << " " << m << " " << n << " " << display_pattern(g));
                ASSERT_EQ(static_cast<int>(display_pattern(g).size()), n);
                std::array<bool, kMaxGroupLength> seen{};
                // The last picture, display n - 1, has slot n + 1, hence two entries more than
                // pictures.
                std::array<bool, kMaxGroupLength + 2> slot_coded{};
                // The anchor was coded with the previous group; without this the leading
                // B-pictures of open groups would fail.
                slot_coded[kAnchorSlot] = true;
                int i_count = 0;
                int b_run = 0;
                for (int p = 0; p < n; ++p) {
                    if (g.pictures[p].type == PictureType::B) {
                        b_run++;
                        ASSERT_LE(b_run, std::max(m, 1)) << "too many consecutive B at " << p;
                    } else {
                        b_run = 0;
                    }
                }
                for (int k = 0; k < n; ++k) {
                    const int d = g.coding_order[k];
                    // These asserts come before d is used as an index. With n distinct values in 0
                    // to n - 1, the order is a permutation.
                    ASSERT_GE(d, 0);
                    ASSERT_LT(d, n);
                    ASSERT_FALSE(seen[d]);
                    seen[d] = true;
                    const GroupPicture& pic = g.pictures[d];
                    EXPECT_EQ(pic.display, d);
                    if (pic.type == PictureType::I) {
                        ++i_count;
                        EXPECT_EQ(k, 0);
                        EXPECT_EQ(pic.forward_slot, 0);
                    } else {
                        // References are coded before the pictures that use them.
                        EXPECT_TRUE(slot_coded[pic.forward_slot]);
                        if (pic.type == PictureType::B) {
                            EXPECT_TRUE(slot_coded[pic.backward_slot]);
                            // Together with the forward check below, this puts a B strictly
                            // between its two references.
                            EXPECT_GT(pic.backward_slot, pic.slot());
                            if (closed) {
                                EXPECT_NE(pic.forward_slot, kAnchorSlot);
                            }
                        } else {
                            EXPECT_EQ(pic.backward_slot, 0);
                        }
                        EXPECT_LT(pic.forward_slot, pic.slot());
                    }
                    // B slots stay unmarked, so a picture that referred to a B would fail.
                    if (pic.type != PictureType::B) slot_coded[pic.slot()] = true;
                }
                EXPECT_EQ(i_count, 1);
                if (closed || m == 0) {
                    EXPECT_EQ(g.pictures[0].type, PictureType::I);
                }
            }
        }
    }
}

TEST(GroupStructure, SplitLengths) {
    // Each row is m, distance, length. For m 1 and 2 the lengths are multiples of m + 1: distance
    // 20 with m 2 gives 12 and leaves 8.
    const std::tuple<int, int, int> cases[] = {
        {2, 20, 12}, {2, 3, 3}, {2, 4, 3},   {2, 8, 3},   {2, 9, 6},   {2, 72, 36},
        {1, 4, 2},   {1, 5, 4}, {1, 12, 6},  {1, 30, 14}, {1, 31, 16}, {1, 72, 36},
        {0, 3, 3},   {0, 7, 4}, {0, 72, 36}, {3, 13, 9},
    };
    for (const auto& [m, i, n] : cases) EXPECT_EQ(split_group_length(m, i), n) << m << " " << i;
}

}  // namespace
}  // namespace vomex
