// Where the pass driver's groups of pictures come from: it decides each
// group's length, B-count and closed flag (the look-ahead) or reads them back
// with pass 1's decisions (RecordedGroups), and fills the group slots with
// its frames in display order.
#pragma once

#include "coding/statistics_records.h"
#include "passes/group_structure.h"

namespace vomex {

struct GroupDecision {
    int n = 0;            // frames in the group; 0 when no frame is left
    int m = 0;            // B-pictures between references
    bool closed = false;  // the group needs no picture of the previous one
    // The source ran out before the planned range ended (a stream); this group
    // is the last one.
    bool source_ended = false;
};

class GroupSource {
  public:
    virtual ~GroupSource() = default;

    // Resets the reading and decision state for the frame range before a pass.
    virtual void prepare() = 0;

    // Decides the next group and copies its frames into group slots 2 ... n+1.
    virtual GroupDecision next_group() = 0;

    // The structure the group next_group decided is coded with.
    virtual GroupStructure structure(const GroupDecision& decision) const {
        return build_group_structure(decision.closed, decision.m, decision.n);
    }

    // The decisions pass 1 recorded for the pictures of that group, which the
    // picture coder takes over; null where the pictures are decided afresh.
    virtual const RecordedPictures* recorded_pictures() const { return nullptr; }

    // After the group has been coded: the source planes and analysis data of
    // the last reference picture (group slot `slot`) go to the anchor slot 1,
    // and the closed flag is cleared unless every group is closed.
    virtual void group_coded(int last_reference_slot) = 0;
};

}  // namespace vomex
