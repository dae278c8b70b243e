#include "passes/preview_schedule.h"

namespace vomex {

PreviewChoice PreviewSchedule::group_coded(const GroupStructure& group, bool preview_on) {
    int last_i_slot = 0;
    for (int k = 0; k < group.n; ++k) {
        const GroupPicture& picture = group.coded(k);
        if (picture.type == kPictureI) {
            ++i_pictures_;
            last_i_slot = picture.slot();
        }
    }
    pictures_ += group.n;
    if (!preview_on || group.n <= 0) return {};
    if (mode_ == PreviewMode::source && pictures_ >= kSourcePreviewInterval) {
        pictures_ = 0;
        return {group.coded(group.n - 1).slot(), PreviewMode::source};
    }
    if (mode_ == PreviewMode::coded && i_pictures_ >= kCodedPreviewInterval && last_i_slot != 0) {
        i_pictures_ = 0;
        return {last_i_slot, PreviewMode::coded};
    }
    return {};
}

}  // namespace vomex
