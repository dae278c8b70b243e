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

// The largest picture of the window that belongs to the group: the older
// anchor first on equal sizes, then the B-picture (b_position, -1 for none),
// then the newer anchor; -1 when all of them came before the group.
int largest_of_window(const VbvModel& m, int older, int newer, int b_position) {
    std::int32_t largest = older >= 0 ? m.older_anchor : 0;
    int raise = older;
    if (b_position >= 0 && m.b_size > largest) {
        largest = m.b_size;
        raise = b_position;
    }
    if (newer >= 0 && m.newer_anchor > largest) raise = newer;
    return raise;
}

// The picture leaves the decoder's buffer (when it is modelled) with the
// headers before it; true when it was not all there when due.
bool take_from_buffer(VbvModel& m, const VbvPicture& picture) {
    if (m.timing.bits_per_field <= 0.0) return false;
    return take_picture(m.buffer, m.timing, picture.type, picture.display,
                        std::int64_t{picture.bits} + picture.header_bits);
}

}  // namespace

void reset_vbv(VbvModel& model, const BufferTiming& timing) {
    model = VbvModel{};
    model.timing = timing;
}

VbvAnchors save_vbv_anchors(const VbvModel& model) {
    return {model.older_anchor, model.newer_anchor, model.b_size, model.buffer};
}

void restore_vbv_anchors(VbvModel& model, const VbvAnchors& anchors) {
    model.older_anchor = anchors.older_anchor;
    model.newer_anchor = anchors.newer_anchor;
    model.b_size = anchors.b_size;
    model.buffer = anchors.buffer;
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
    int largest_so_far = 0;  // the group's largest picture up to the current one
    const int n = static_cast<int>(pictures.size());
    for (int k = 0; k < n; ++k) {
        const VbvPicture& picture = pictures[k];
        const bool is_b = picture.type == PictureType::B;
        if (!is_b) {
            older = newer;
            newer = k;
        }
        if (picture.bits > pictures[largest_so_far].bits) largest_so_far = k;
        int raise = -1;
        if (check_vbv_picture(model, picture.bits, picture.type)) {
            raise = largest_of_window(model, older, newer, is_b ? k : -1);
            if (raise < 0) raise = k;  // only when the group's pictures are empty
        }
        if (take_from_buffer(model, picture) && raise < 0) {
            ++model.found;
            raise = largest_so_far;
        }
        if (raise < 0) continue;
        model.detected += model.found;

        if (model.retries >= kMaxVbvRetries) {
            for (int rest = k + 1; rest < n; ++rest) {
                advance_window(model, pictures[rest].bits, pictures[rest].type);
                take_from_buffer(model, pictures[rest]);
            }
            return {};
        }
        ++model.retries;
        return {true, raise, step};
    }
    return {};
}

}  // namespace vomex
