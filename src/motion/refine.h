// The half-sample stage of motion estimation: around the full-sample vector of
// each direction, the half-sample positions whose interpolated block matches
// the source better, and for B macroblocks the choice of direction.
//
// Pass 1 refines the coarse vectors found by the full-sample search. Pass 2
// reuses pass 1's search vectors; only search level 4 and -hq refine them
// again in the pass-2 reconstructions (and decide B directions again), -hq so
// that the rate term prices the vectors at the quantiser that codes them.
//
// Under -hq the half-sample choice and the B direction minimise SAD plus the
// price of the bits coded (vectors against the row's predictors, and for B
// the macroblock_type); without it they compare SADs only, as designed.
#pragma once

#include <array>
#include <cstdint>

#include "coding/pass_identity.h"
#include "coding/picture_records.h"
#include "motion/search.h"
#include "motion/vector_rate.h"

namespace vomex {

// A full-sample vector in half samples.
constexpr MotionVector twice(MotionVector v) {
    return {static_cast<std::int16_t>(2 * v.x), static_cast<std::int16_t>(2 * v.y)};
}

// Blocks of one direction's refinement, reused for every macroblock.
struct DirectionWork {
    // The full-sample block at the start position.
    alignas(16) std::array<std::uint8_t, 256> centre{};
    // The neighbours at offsets (-1, -1), (0, -1), (1, -1), (-1, 0), (1, 0),
    // (-1, 1), (0, 1), (1, 1), turned in place into the half-sample blocks
    // of the same offsets (in half samples).
    alignas(16) std::array<std::array<std::uint8_t, 256>, 8> neighbour{};
};

// Work blocks of one macroblock row, on cache lines of their own: the rows
// of a picture are refined by several threads at once.
struct alignas(64) RefineWork {
    alignas(16) std::array<std::uint8_t, 256> current{};
    DirectionWork forward;
    DirectionWork backward;
    alignas(16) std::array<std::uint8_t, 256> interpolated{};
};

struct RefineParams {
    int search_level = 2;
    PassIdentity pass = PassIdentity::first;
    int bitrate_class = 6;
    bool quality_tools = false;  // -hq
    // The picture's rate term of the forward and backward vectors (none without -hq).
    std::array<VectorRate, 2> rate{};

    // Whether pass 2 refines the stored full-sample vectors again (and pass 1
    // therefore stores them unrefined).
    bool pass_2_refines() const { return search_level >= 4 || quality_tools; }
};

// The vector predictors a decoder holds on reaching a macroblock, as far as
// motion estimation knows them: the last vector of each direction coded
// before it in its row (zero at the row start). A P macroblock without a
// vector resets the forward one; a B macroblock leaves a direction it does
// not use as it was. Intra and skipped macroblocks are decided later and not
// foreseen.
struct RowVectorPredictors {
    MotionVector forward;
    MotionVector backward;
};

// The best of the start block and the half-sample blocks around it.
struct HalfSampleResult {
    MotionVector offset;  // half samples; (0, 0) when the start block stayed best
    std::int32_t sad = 0;
    const std::uint8_t* block = nullptr;  // inside the DirectionWork
};

// Examines the half-sample positions around the full-sample block at `start`
// (which must be inside the reference): the four axial ones at level 1, all
// eight at levels 2 to 4, each only when its full-sample neighbour is inside.
// `current` is the 256-byte source block. Positions compete by SAD plus
// `price` of their vector, `start_vector` + offset (half samples).
HalfSampleResult refine_half_sample(const DspKernels& kernels, const LumaPlane& reference,
                                    const std::uint8_t* current, Position start, int search_level,
                                    DirectionWork& work, const VectorPrice& price = {},
                                    MotionVector start_vector = {});

// The P macroblock at luma position `mb`: fwd_vector and fwd_search_vector
// from its forward coarse vector (or, in pass 2, from its search vector).
// `predictors` are the row's on reaching it, and are advanced past it.
void refine_p(const DspKernels& kernels, const RefineParams& params, const LumaPlane& source,
              const LumaPlane& reference, Position mb, MacroblockRecord& macroblock,
              RefineWork& work, RowVectorPredictors& predictors);

// The B macroblock at `mb`: both directions as in refine_p, in the past and
// the future reference, then its direction flags whenever it refined.
void refine_b(const DspKernels& kernels, const RefineParams& params, const LumaPlane& source,
              const LumaPlane& past, const LumaPlane& future, Position mb,
              MacroblockRecord& macroblock, RefineWork& work, RowVectorPredictors& predictors);

}  // namespace vomex
