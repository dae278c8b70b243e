/*
 * Builds the start positions of one macroblock's search and scales a reference's vector to a
 * B-picture's place between its references. Candidates are absolute luma positions rather than
 * vectors, so each can be tested directly against the picture. The neighbour entries read the
 * picture being searched, so those macroblocks must already be finished for the same direction.
 */
#include "motion/candidates.h"

#include <cmath>
#include <cstddef>

namespace vomex {
namespace {

Position displaced(Position mb, MotionVector v) {
    return {mb.x + v.x, mb.y + v.y};
}

}  // namespace

CandidateList build_candidates(const PictureRecord& current, int direction, Position mb, int width,
                               int height, const ExtraCandidates& extra) {
    const int mb_width = width / 16;
    const int index = (mb.y / 16) * mb_width + mb.x / 16;
    const auto coarse = [&](int i) {
        return current.macroblocks[static_cast<std::size_t>(i)]
            .coarse_vectors[static_cast<std::size_t>(direction)];
    };

    CandidateList list;
    auto set = [&](int k, Position p, bool valid) {
        list.position[static_cast<std::size_t>(k)] = p;
        list.valid[static_cast<std::size_t>(k)] = valid;
    };
    const bool left = mb.x > 0;
    const bool above = mb.y > 0;
    const bool right = mb.x < width - 16;
    set(0, mb, true);
    if (left) set(1, displaced(mb, coarse(index - 1)), true);
    if (left && above) set(2, displaced(mb, coarse(index - mb_width - 1)), true);
    if (above) set(3, displaced(mb, coarse(index - mb_width)), true);
    if (above && right) set(4, displaced(mb, coarse(index - mb_width + 1)), true);
    if (extra.has_temporal) set(5, extra.temporal, true);
    if (extra.has_previous_b) set(6, extra.previous_b, true);

    // The plane carries only the picture size here; no samples are attached.
    const LumaPlane bounds{nullptr, width, height};
    for (int k = 0; k <= 6; ++k) {
        const auto i = static_cast<std::size_t>(k);
        list.valid[i] = list.valid[i] && block_inside(bounds, list.position[i]);
    }

    int sum_x = 0;
    int sum_y = 0;
    int count = 0;
    // The above-left entry is left out of the mean, and so are entries the bounds test rejected.
    // With only x = 33 and x = 36 valid the mean is 34.5, which becomes 35.
    for (const int k : {1, 3, 4}) {
        const auto i = static_cast<std::size_t>(k);
        if (!list.valid[i]) continue;
        sum_x += list.position[i].x;
        sum_y += list.position[i].y;
        ++count;
    }
    if (count > 0) set(7, {rounded_mean(sum_x, count), rounded_mean(sum_y, count)}, true);
    return list;
}

TemporalScale TemporalScale::of(int past_slot, int future_slot, int current_slot) {
    const auto span = static_cast<float>(future_slot - past_slot);
    // The two references must be in different slots, since span is the divisor. Slots 0, 3 and 1
    // for past, future and current give 1/3 and 2/3.
    return {static_cast<float>(current_slot - past_slot) / span,
            static_cast<float>(future_slot - current_slot) / span};
}

int round_half_away(float x) {
    return static_cast<int>(std::round(x));
}

TemporalPair temporal_candidates(Position mb, MotionVector v, const TemporalScale& scale) {
    const auto scaled = [](std::int16_t component, float ratio) {
        return round_half_away(static_cast<float>(component) * ratio);
    };
    // The forward entry follows v and the backward one runs against it. With v.x = 9 and ratios
    // 1/3 and 2/3 the forward block moves by +3 and the backward one by -6.
    return {{mb.x + scaled(v.x, scale.forward), mb.y + scaled(v.y, scale.forward)},
            {mb.x - scaled(v.x, scale.backward), mb.y - scaled(v.y, scale.backward)}};
}

}  // namespace vomex
