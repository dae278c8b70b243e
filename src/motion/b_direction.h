// The prediction direction of a B macroblock: forward, backward or the
// average of both, whichever matches the source best, with the average made
// to look a little worse at low bit rates, where its two vectors cost more.
#pragma once

#include <array>
#include <cstdint>

#include "coding/picture_records.h"
#include "coding/vlc_tables.h"

namespace vomex {

enum class BDirection { forward, backward, interpolated };

// Weights of the interpolated SAD for bitrate_class 1 ... 6 (single precision).
inline constexpr std::array<float, 6> kInterpolatedSadWeights = {1.16f, 1.10f, 1.05f,
                                                                 1.01f, 1.0f,  1.0f};

// SAD_I x weight of the class, truncated toward zero.
std::int32_t weighted_interpolated_sad(std::int32_t sad_interpolated, int bitrate_class);

// The smallest SAD wins; on equal values backward beats forward and both beat
// the interpolated prediction (which is given already weighted).
BDirection decide_b_direction(std::int32_t sad_forward, std::int32_t sad_backward,
                              std::int32_t sad_interpolated_weighted);

// Bits of the macroblock_type that codes a direction (the same with and
// without a coded block pattern), for the -hq direction choice.
constexpr int b_type_bits(BDirection direction) {
    switch (direction) {
        case BDirection::forward:
            return kMacroblockTypeB[kMbMotionForward | kMbPattern].length;
        case BDirection::backward:
            return kMacroblockTypeB[kMbMotionBackward | kMbPattern].length;
        default:
            return kMacroblockTypeB[kMbMotionForward | kMbMotionBackward | kMbPattern].length;
    }
}

// uses_forward, uses_backward and interpolated for a direction.
void set_direction_flags(MacroblockRecord& macroblock, BDirection direction);

}  // namespace vomex
