/*
 * Turns the three SADs of a B macroblock into one direction and then into the record's flags. The
 * interpolated SAD has to be weighted before it is compared with the two plain ones.
 */
#include "motion/b_direction.h"

#include <algorithm>

namespace vomex {

std::int32_t weighted_interpolated_sad(std::int32_t sad_interpolated, int bitrate_class) {
    // Keeps the table index valid for a class that was never derived.
    const int index = std::clamp(bitrate_class, 1, 6) - 1;
    const float weight = kInterpolatedSadWeights[static_cast<std::size_t>(index)];
    return static_cast<std::int32_t>(static_cast<float>(sad_interpolated) * weight);
}

BDirection decide_b_direction(std::int32_t sad_forward, std::int32_t sad_backward,
                              std::int32_t sad_interpolated_weighted) {
    // After the next two steps m is the minimum of the three values, so the order of the equality
    // tests settles ties: with 500, 500 and 500 the first test already returns backward.
    std::int32_t m =
        sad_interpolated_weighted < sad_backward ? sad_interpolated_weighted : sad_backward;
    if (m >= sad_forward) m = sad_forward;
    if (m == sad_backward) return BDirection::backward;
    if (m == sad_forward) return BDirection::forward;
    return BDirection::interpolated;
}

void set_direction_flags(MacroblockRecord& macroblock, BDirection direction) {
    macroblock.uses_forward = direction != BDirection::backward;
    macroblock.uses_backward = direction != BDirection::forward;
    macroblock.interpolated = direction == BDirection::interpolated;
}

}  // namespace vomex
