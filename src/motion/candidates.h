// The predicted start positions of a macroblock search: the zero vector, the
// coarse vectors of the neighbours already searched in this picture, the
// co-located macroblock of another picture and the neighbours' mean.
#pragma once

#include "coding/picture_records.h"
#include "motion/search.h"

namespace vomex {

// Entries 5 and 6 of a candidate list, when the picture has them.
struct ExtraCandidates {
    Position temporal;  // entry 5
    bool has_temporal = false;
    Position previous_b;  // entry 6
    bool has_previous_b = false;
};

// The candidate list of the macroblock at luma position `mb` for one direction
// (kCoarseForward or kCoarseBackward) of `current`, whose macroblocks before
// `mb` in raster order already hold this pass's coarse vectors. Entries whose
// block is not inside a width x height picture are invalid; entry 7 is the
// rounded mean of the valid ones among 1, 3 and 4.
CandidateList build_candidates(const PictureRecord& current, int direction, Position mb, int width,
                               int height, const ExtraCandidates& extra);

// sum / count rounded to the nearest integer, halves away from zero (count > 0).
constexpr int rounded_mean(int sum, int count) {
    const int magnitude = (2 * (sum < 0 ? -sum : sum) + count) / (2 * count);
    return sum < 0 ? -magnitude : magnitude;
}

// Where a B-picture between two references expects the motion of the future
// reference's co-located macroblock, scaled by the picture distances. Group
// slot numbers follow display order, so their differences are distances.
struct TemporalScale {
    float forward = 0.0f;   // (current - past) / (future - past), single precision
    float backward = 0.0f;  // (future - current) / (future - past)

    static TemporalScale of(int past_slot, int future_slot, int current_slot);
};

// x rounded to the nearest integer, halves away from zero.
int round_half_away(float x);

// Entry 5 of the forward and of the backward list from the future reference's
// forward coarse vector v at the same position.
struct TemporalPair {
    Position forward;
    Position backward;
};
TemporalPair temporal_candidates(Position mb, MotionVector v, const TemporalScale& scale);

// Whether entry 6 (the B-picture searched just before, in slot current - 1)
// applies to a B-picture at these group slots.
constexpr bool has_previous_b_candidate(int past_slot, int future_slot, int current_slot) {
    const int from_past = current_slot - past_slot;
    const int span = future_slot - past_slot;
    return (from_past == 2 && span == 3) || (from_past == 3 && span == 4);
}

}  // namespace vomex
