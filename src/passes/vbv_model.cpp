#include "passes/vbv_model.h"

#include "passes/group_structure.h"

namespace vomex {
namespace {

// Moves the window on by one picture; true when it no longer fits the buffer.
bool advance_window(VbvModel& m, std::int32_t bits, PictureType type) {
    if (type == PictureType::B) {
        m.b_size = bits;
    } else {
        m.older_anchor = m.newer_anchor;
        m.newer_anchor = bits;
        m.b_size = 0;
    }
    m.window = std::int64_t{m.older_anchor} + m.newer_anchor + m.b_size;
    return m.window > kVbvBufferBits;
}

}  // namespace

void reset_vbv(VbvModel& model) {
    model = VbvModel{};
}

VbvAnchors save_vbv_anchors(const VbvModel& model) {
    return {model.older_anchor, model.newer_anchor, model.b_size};
}

void restore_vbv_anchors(VbvModel& model, const VbvAnchors& anchors) {
    model.older_anchor = anchors.older_anchor;
    model.newer_anchor = anchors.newer_anchor;
    model.b_size = anchors.b_size;
}

void begin_vbv_group(VbvModel& model) {
    model.retries = 0;
    model.found = 0;
}

bool check_vbv_picture(VbvModel& model, std::int32_t bits, PictureType type) {
    if (!advance_window(model, bits, type)) return false;
    ++model.found;
    return true;
}

VbvVerdict check_vbv_group(VbvModel& model, std::span<const VbvPicture> pictures,
                           float mean_quant) {
    // The previous scan's underflow made this coding: it counts as repaired.
    model.fixed += model.found;
    model.found = 0;
    const float step = mean_quant > 8.0f ? 1.0f : 0.5f;

    // Coding positions of the window's anchors; -1 for a picture of an earlier
    // group, which cannot be coded again and so counts as size 0.
    int older = -1;
    int newer = -1;
    const int n = static_cast<int>(pictures.size());
    for (int k = 0; k < n; ++k) {
        const VbvPicture& picture = pictures[k];
        const bool is_b = picture.type == PictureType::B;
        if (!is_b) {
            older = newer;
            newer = k;
        }
        if (!check_vbv_picture(model, picture.bits, picture.type)) continue;

        std::int32_t largest = older >= 0 ? model.older_anchor : 0;
        int raise = older;
        if (is_b && model.b_size > largest) {
            largest = model.b_size;
            raise = k;
        }
        if (newer >= 0 && model.newer_anchor > largest) {
            largest = model.newer_anchor;
            raise = newer;
        }
        if (raise < 0) raise = k;  // only when the group's pictures are empty
        model.detected += model.found;

        if (model.retries >= kMaxVbvRetries) {
            for (int rest = k + 1; rest < n; ++rest) {
                advance_window(model, pictures[rest].bits, pictures[rest].type);
            }
            return {};
        }
        ++model.retries;
        return {true, raise, step};
    }
    return {};
}

}  // namespace vomex
