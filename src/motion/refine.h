// The half-sample stage of motion estimation: around the full-sample vector of
// each direction, the half-sample positions whose interpolated block matches
// the source better, and for B macroblocks the choice of direction.
//
// Pass 1 refines the coarse vectors found by the full-sample search. Pass 2
// reuses pass 1's search vectors; only search level 4 refines them again in
// the pass-2 reconstructions (and decides B directions again).
#pragma once

#include <array>
#include <cstdint>

#include "coding/picture_records.h"
#include "motion/search.h"

namespace vomex {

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
    int pass = 1;  // 1 in pass 1 and in one-pass encodes, 2 in pass 2
    int bitrate_class = 6;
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
// `current` is the 256-byte source block.
HalfSampleResult refine_half_sample(const DspKernels& kernels, const LumaPlane& reference,
                                    const std::uint8_t* current, Position start, int search_level,
                                    DirectionWork& work);

// The P macroblock at luma position `mb`: fwd_vector and fwd_search_vector
// from its forward coarse vector (or, in pass 2, from its search vector).
void refine_p(const DspKernels& kernels, const RefineParams& params, const LumaPlane& source,
              const LumaPlane& reference, Position mb, MacroblockRecord& macroblock,
              RefineWork& work);

// The B macroblock at `mb`: both directions as in refine_p, in the past and
// the future reference, then its direction flags whenever it refined.
void refine_b(const DspKernels& kernels, const RefineParams& params, const LumaPlane& source,
              const LumaPlane& past, const LumaPlane& future, Position mb,
              MacroblockRecord& macroblock, RefineWork& work);

}  // namespace vomex
