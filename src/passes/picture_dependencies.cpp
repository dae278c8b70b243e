#include "passes/picture_dependencies.h"

namespace vomex {

std::array<BatchPicture, kMaxGroupLength> picture_dependencies(const GroupStructure& group) {
    std::array<int, kPictureRecordSlots + 1> position_of_slot{};
    position_of_slot.fill(-1);
    std::array<BatchPicture, kMaxGroupLength> batch{};
    for (int k = 0; k < group.n; ++k) {
        const GroupPicture& picture = group.coded(k);
        BatchPicture& entry = batch[static_cast<std::size_t>(k)];
        entry.is_reference = picture.type != PictureType::B;
        // Slot 1, the previous group's anchor, is complete: no position.
        entry.references = {position_of_slot[static_cast<std::size_t>(picture.forward_slot)],
                            position_of_slot[static_cast<std::size_t>(picture.backward_slot)]};
        if (picture.type == PictureType::B && k > 0 && group.coded(k - 1).type == PictureType::B)
            entry.follows = k - 1;
        position_of_slot[static_cast<std::size_t>(picture.slot())] = k;
    }
    return batch;
}

}  // namespace vomex
