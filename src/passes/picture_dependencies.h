// How the pictures of a group wait for each other when the team codes them
// at once: each on the reconstruction of the references it predicts from,
// and a B-picture also on the decisions of the B-picture coded just before it,
// whose search vectors are among its candidates. Leaving one out lets a
// picture read what another is still writing.
#pragma once

#include <array>

#include "passes/group_structure.h"
#include "passes/thread_team.h"

namespace vomex {

// By coding position k (0 ... group.n - 1). Slot 1, the previous group's
// anchor, is complete before the group starts: no position stands for it.
std::array<BatchPicture, kMaxGroupLength> picture_dependencies(const GroupStructure& group);

}  // namespace vomex
