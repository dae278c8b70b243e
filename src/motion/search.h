// Full-sample searches of one 16x16 macroblock in a reference luma plane:
// a few predicted candidate positions first, then a local descent (a cross at
// search level 1, diamonds at levels 2 to 4).
//
// Positions are absolute: the top-left sample of a 16x16 block in the
// reference. Every SAD is taken only at positions whose whole block lies
// inside the plane; any other point counts as kUnusableSad and never wins.
//
// Points are compared by cost: the SAD plus, under -hq, the price of the
// vector to the point (see VectorPrice); without a rate term the cost is the
// SAD and every threshold below applies to it as designed.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/kernels.h"
#include "motion/vector_rate.h"

namespace vomex {

// An 8-bit luma plane whose row pitch equals its width.
struct LumaPlane {
    const std::uint8_t* samples = nullptr;
    int width = 0;
    int height = 0;
};

struct Position {
    int x = 0;
    int y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

// How far (in full samples) the descents may walk from the macroblock position.
struct SearchRange {
    int x = 252;
    int y = 62;
};

// SAD of an invalid candidate or of a point outside the picture.
inline constexpr std::int32_t kUnusableSad = 999'999;
// Below this a single candidate ends the search; at or below it the best
// candidate does; at or above it the diamond keeps walking.
inline constexpr std::int32_t kGoodEnoughSad = 256;
// The cross descent stops as soon as a move reaches a SAD below this.
inline constexpr std::int32_t kCrossStopSad = 128;

inline constexpr int kCandidateCount = 8;

// The predicted start positions of one macroblock search, in the order the
// candidate phase examines them (0 zero vector, 1 left neighbour, 2 above
// left, 3 above, 4 above right, 5 temporal, 6 previous B-picture, 7 mean of
// 1, 3 and 4).
struct CandidateList {
    std::array<Position, kCandidateCount> position{};
    std::array<bool, kCandidateCount> valid{};
};

struct SearchResult {
    Position position;
    std::int32_t sad = kUnusableSad;
    std::int32_t cost = kUnusableSad;  // sad + the vector's price
};

constexpr bool block_inside(const LumaPlane& plane, Position p) {
    return p.x >= 0 && p.y >= 0 && p.x <= plane.width - 16 && p.y <= plane.height - 16;
}

// SAD of the reference block at p against the 256-byte current block, or
// kUnusableSad when the block is not inside the plane.
std::int32_t sad_or_unusable(const DspKernels& kernels, const LumaPlane& reference,
                             const std::uint8_t* current, Position p);

// The candidate phase shared by both descents. `finished` tells whether the
// result already ends the search (a candidate good enough on its own).
// `origin` is the macroblock position, `price` prices the vector from it.
struct CandidatePhaseResult {
    SearchResult best;
    bool finished = false;
};
CandidatePhaseResult candidate_phase(const DspKernels& kernels, const LumaPlane& reference,
                                     const std::uint8_t* current, const CandidateList& candidates,
                                     Position origin, const VectorPrice& price = {});

// Levels 2 to 4. `origin` is the macroblock position; the walk stops once it
// has left `range` around it (by at most three samples).
SearchResult diamond_search(const DspKernels& kernels, const LumaPlane& reference,
                            const std::uint8_t* current, const CandidateList& candidates,
                            Position origin, SearchRange range, const VectorPrice& price = {});

// Level 1. Results are kept one sample inside the picture, except where the
// descent ends with a sideways step at the picture edge, and under -hq.
SearchResult cross_search(const DspKernels& kernels, const LumaPlane& reference,
                          const std::uint8_t* current, const CandidateList& candidates,
                          Position origin, SearchRange range, const VectorPrice& price = {});

// The search of `search_level`: the cross at level 1, the diamond above.
SearchResult full_sample_search(const DspKernels& kernels, int search_level,
                                const LumaPlane& reference, const std::uint8_t* current,
                                const CandidateList& candidates, Position origin, SearchRange range,
                                const VectorPrice& price = {});

}  // namespace vomex
