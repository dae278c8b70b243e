// Picture types, coding order and reference slots of one group of pictures.
//
// Group slot 1 holds the previous group's last reference picture; display
// position d (from 0) of the current group lives in slot d + 2.
#pragma once

#include <array>
#include <string>

#include "coding/picture_records.h"

namespace vomex {

inline constexpr int kMaxGroupLength = 36;
inline constexpr int kAnchorSlot = 1;

struct GroupPicture {
    PictureType type = PictureType::I;
    int display = 0;        // display position in the group, from 0
    int forward_slot = 0;   // 0: none
    int backward_slot = 0;  // 0: none
    int slot() const { return display + 2; }
};

struct GroupStructure {
    int n = 0;
    int m = 0;
    bool closed = true;
    // Entries by display position.
    std::array<GroupPicture, kMaxGroupLength> pictures{};
    // coding_order[k] is the display position of the k-th coded picture (k from 0).
    std::array<int, kMaxGroupLength> coding_order{};

    const GroupPicture& coded(int k) const { return pictures[coding_order[k]]; }
};

// Structure of a group of n pictures (1 ... 36) with at most m B-pictures (0 ... 3)
// between references.
GroupStructure build_group_structure(bool closed, int m, int n);

// The display pattern, e.g. "IBBPBBP", for logs and tests.
std::string display_pattern(const GroupStructure& group);

// Group length for a distance i to the next scene cut with B-count m.
int split_group_length(int m, int i);

}  // namespace vomex
