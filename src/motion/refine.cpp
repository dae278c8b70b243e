#include "motion/refine.h"

#include <algorithm>
#include <array>

#include "motion/b_direction.h"

namespace vomex {
namespace {

// Neighbour and half-sample indices in the order they are examined.
enum Neighbour { kUpLeft, kUp, kUpRight, kLeft, kRight, kDownLeft, kDown, kDownRight };
constexpr std::array<Position, 8> kOffsets = {
    {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};

std::uint8_t* block(DirectionWork& work, int k) {
    return work.neighbour[static_cast<std::size_t>(k)].data();
}

// One direction's vectors before refining. Returns false when the direction
// keeps pass 1's result without refining; otherwise `start` is the
// full-sample block to refine around.
bool prepare_direction(const RefineParams& params, const LumaPlane& reference, Position mb,
                       MotionVector& coarse, MotionVector& vector, MotionVector& search_vector,
                       Position& start) {
    if (params.pass == PassIdentity::first) {
        vector = twice(coarse);
        search_vector = vector;
    } else {
        vector = search_vector;
        if (!params.pass_2_refines()) return false;
        // Division truncates toward zero, like the coarse vectors' halving.
        coarse = {static_cast<std::int16_t>(search_vector.x / 2),
                  static_cast<std::int16_t>(search_vector.y / 2)};
    }
    start = {mb.x + coarse.x, mb.y + coarse.y};
    if (!block_inside(reference, start)) {
        // Only a damaged statistics file can point outside the picture; pull
        // the vector back in so that no read leaves the reference.
        start = {std::clamp(start.x, 0, reference.width - 16),
                 std::clamp(start.y, 0, reference.height - 16)};
        coarse = {static_cast<std::int16_t>(start.x - mb.x),
                  static_cast<std::int16_t>(start.y - mb.y)};
        vector = twice(coarse);
        if (params.pass == PassIdentity::first) search_vector = vector;
    }
    return true;
}

HalfSampleResult refine_direction(const DspKernels& kernels, const RefineParams& params,
                                  const LumaPlane& reference, const std::uint8_t* current,
                                  Position start, MotionVector& vector, MotionVector& search_vector,
                                  DirectionWork& work, const VectorPrice& price) {
    const HalfSampleResult result = refine_half_sample(kernels, reference, current, start,
                                                       params.search_level, work, price, vector);
    vector.x = static_cast<std::int16_t>(vector.x + result.offset.x);
    vector.y = static_cast<std::int16_t>(vector.y + result.offset.y);
    // Pass 2 refines the unrefined vector again where it refines at all.
    if (params.pass == PassIdentity::first && !params.pass_2_refines()) search_vector = vector;
    return result;
}

MotionVector plus(MotionVector v, Position offset) {
    return {static_cast<std::int16_t>(v.x + offset.x), static_cast<std::int16_t>(v.y + offset.y)};
}

// Under -hq, a P macroblock whose refined vector does not beat the zero
// vector by the price of its bits takes the zero vector, which codes no
// vector at all. Pass 2 needs this: its vectors start from pass 1's, found at
// pass 1's quantiser.
void prefer_zero_vector(const DspKernels& kernels, const LumaPlane& reference,
                        const std::uint8_t* current, Position mb, const VectorPrice& price,
                        std::int32_t refined_sad, MotionVector& vector) {
    if (vector == MotionVector{} || !price.enabled()) return;
    const std::int32_t zero_sad = sad_or_unusable(kernels, reference, current, mb);
    if (zero_sad <= refined_sad + price.of(vector)) vector = {};
}

// Under -hq: the direction whose SAD plus the price of the bits it codes
// (its vectors and its macroblock_type) is least, ties broken as designed.
BDirection direction_by_cost(const RefineParams& params, const MacroblockRecord& macroblock,
                             const RowVectorPredictors& predictors, std::int32_t sad_forward,
                             std::int32_t sad_backward, std::int32_t sad_interpolated) {
    const VectorPrice forward_price(params.rate[0], predictors.forward, false);
    const VectorPrice backward_price(params.rate[1], predictors.backward, false);
    const int forward_bits = forward_price.bits(macroblock.fwd_vector);
    const int backward_bits = backward_price.bits(macroblock.bwd_vector);
    const VectorRate& rate = params.rate[0];
    const auto cost = [&](std::int32_t sad, BDirection direction, int vector_bits) {
        return sad + rate.price_of_bits(vector_bits + b_type_bits(direction));
    };
    return decide_b_direction(
        cost(sad_forward, BDirection::forward, forward_bits),
        cost(sad_backward, BDirection::backward, backward_bits),
        cost(sad_interpolated, BDirection::interpolated, forward_bits + backward_bits));
}

// The half-sample block at neighbour k formed in work (the centre block
// already there; other neighbours' blocks serve as scratch): an axial one
// averages the full-sample neighbour with the centre, a diagonal one the
// average of its outer pair with the axial half-sample block beside it.
const std::uint8_t* form_half_sample_block(const DspKernels& kernels, const LumaPlane& reference,
                                           Position start, int k, DirectionWork& work) {
    const int pitch = reference.width;
    const auto fetch = [&](int n) {
        const Position offset = kOffsets[static_cast<std::size_t>(n)];
        kernels.fetch_block_16x16_any(reference.samples, block(work, n), start.x + offset.x,
                                      start.y + offset.y, pitch);
    };
    const Position offset = kOffsets[static_cast<std::size_t>(k)];
    fetch(k);
    if (offset.x == 0 || offset.y == 0) {
        kernels.average_bytes_256(block(work, k), work.centre.data());
        return block(work, k);
    }
    const int vertical = offset.y < 0 ? kUp : kDown;
    const int horizontal = offset.x < 0 ? kLeft : kRight;
    fetch(vertical);
    kernels.average_bytes_256(block(work, k), block(work, vertical));
    fetch(horizontal);
    kernels.average_bytes_256(block(work, horizontal), work.centre.data());
    kernels.average_bytes_256(block(work, k), block(work, horizontal));
    return block(work, k);
}

// The SADs of `current` against the start block, out[0], and the available
// half-sample blocks around it, out[1 + k]. With all eight examined and
// inside, one pass over the reference; otherwise block by block (picture
// edges, level 1).
void position_sads(const DspKernels& kernels, const LumaPlane& reference,
                   const std::uint8_t* current, Position start,
                   const std::array<bool, 8>& available, DirectionWork& work,
                   std::array<std::int32_t, 9>& out) {
    if (std::all_of(available.begin(), available.end(), [](bool a) { return a; })) {
        kernels.half_sample_sads(reference.samples, start.x, start.y, reference.width, current,
                                 out.data());
        return;
    }
    kernels.sad_buffer(current, work.centre.data(), 256, out[0]);
    for (int k = 0; k < 8; ++k) {
        if (!available[static_cast<std::size_t>(k)]) continue;
        kernels.sad_buffer(current, form_half_sample_block(kernels, reference, start, k, work), 256,
                           out[static_cast<std::size_t>(k) + 1]);
    }
}

}  // namespace

HalfSampleResult refine_half_sample(const DspKernels& kernels, const LumaPlane& reference,
                                    const std::uint8_t* current, Position start, int search_level,
                                    DirectionWork& work, const VectorPrice& price,
                                    MotionVector start_vector) {
    const bool left = start.x > 0;
    const bool right = start.x < reference.width - 16;
    const bool up = start.y > 0;
    const bool down = start.y < reference.height - 16;
    const bool diagonals = search_level >= 2;
    const std::array<bool, 8> available = {
        diagonals && up && left,   up,   diagonals && up && right,  left, right,
        diagonals && down && left, down, diagonals && down && right};
    kernels.fetch_block_16x16_any(reference.samples, work.centre.data(), start.x, start.y,
                                  reference.width);
    std::array<std::int32_t, 9> sads{};
    position_sads(kernels, reference, current, start, available, work, sads);

    HalfSampleResult best{{}, sads[0], work.centre.data()};
    std::int32_t best_cost = sads[0] + price.of(start_vector);
    int best_k = -1;
    for (int k = 0; k < 8; ++k) {
        if (!available[static_cast<std::size_t>(k)]) continue;
        const Position offset = kOffsets[static_cast<std::size_t>(k)];
        const std::int32_t sad = sads[static_cast<std::size_t>(k) + 1];
        const std::int32_t cost = sad + price.of(plus(start_vector, offset));
        if (cost < best_cost) {
            best = {{static_cast<std::int16_t>(offset.x), static_cast<std::int16_t>(offset.y)},
                    sad,
                    nullptr};
            best_cost = cost;
            best_k = k;
        }
    }
    // Only the winner is formed: its samples are what the caller reads.
    if (best_k >= 0) best.block = form_half_sample_block(kernels, reference, start, best_k, work);
    return best;
}

void refine_p(const DspKernels& kernels, const RefineParams& params, const LumaPlane& source,
              const LumaPlane& reference, Position mb, MacroblockRecord& macroblock,
              RefineWork& work, RowVectorPredictors& predictors) {
    MotionVector& coarse = macroblock.coarse_vectors[kCoarseForward];
    Position start;
    if (prepare_direction(params, reference, mb, coarse, macroblock.fwd_vector,
                          macroblock.fwd_search_vector, start)) {
        kernels.fetch_block_16x16(source.samples, work.current.data(), mb.x, mb.y, source.width);
        const VectorPrice price(params.rate[0], predictors.forward, true);
        const HalfSampleResult refined = refine_direction(
            kernels, params, reference, work.current.data(), start, macroblock.fwd_vector,
            macroblock.fwd_search_vector, work.forward, price);
        prefer_zero_vector(kernels, reference, work.current.data(), mb, price, refined.sad,
                           macroblock.fwd_vector);
    }
    // The zero vector codes no motion compensation, which resets the predictor.
    predictors.forward = macroblock.fwd_vector;
}

void refine_b(const DspKernels& kernels, const RefineParams& params, const LumaPlane& source,
              const LumaPlane& past, const LumaPlane& future, Position mb,
              MacroblockRecord& macroblock, RefineWork& work, RowVectorPredictors& predictors) {
    Position forward_start;
    Position backward_start;
    const bool refines =
        prepare_direction(params, past, mb, macroblock.coarse_vectors[kCoarseForward],
                          macroblock.fwd_vector, macroblock.fwd_search_vector, forward_start);
    prepare_direction(params, future, mb, macroblock.coarse_vectors[kCoarseBackward],
                      macroblock.bwd_vector, macroblock.bwd_search_vector, backward_start);
    // Without refining, the directions read back from pass 1 stay.
    if (!refines) return;

    const std::uint8_t* current = work.current.data();
    kernels.fetch_block_16x16(source.samples, work.current.data(), mb.x, mb.y, source.width);
    const HalfSampleResult forward =
        refine_direction(kernels, params, past, current, forward_start, macroblock.fwd_vector,
                         macroblock.fwd_search_vector, work.forward,
                         VectorPrice(params.rate[0], predictors.forward, false));
    const HalfSampleResult backward =
        refine_direction(kernels, params, future, current, backward_start, macroblock.bwd_vector,
                         macroblock.bwd_search_vector, work.backward,
                         VectorPrice(params.rate[1], predictors.backward, false));

    kernels.copy_bytes(forward.block, work.interpolated.data(), 256);
    kernels.average_bytes_256(work.interpolated.data(), backward.block);
    std::int32_t sad_interpolated = 0;
    kernels.sad_buffer(current, work.interpolated.data(), 256, sad_interpolated);
    const BDirection direction =
        params.quality_tools
            ? direction_by_cost(params, macroblock, predictors, forward.sad, backward.sad,
                                sad_interpolated)
            : decide_b_direction(forward.sad, backward.sad,
                                 weighted_interpolated_sad(sad_interpolated, params.bitrate_class));
    set_direction_flags(macroblock, direction);
    if (macroblock.uses_forward) predictors.forward = macroblock.fwd_vector;
    if (macroblock.uses_backward) predictors.backward = macroblock.bwd_vector;
}

}  // namespace vomex
