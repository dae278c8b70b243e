/*
 * Turns one P- or B-picture at a time into motion vectors, direction flags and f_codes in its
 * picture record. On the first pass, a full-sample search writes coarse vectors macroblock by
 * macroblock and may mark the picture intra from its summed SADs. The half-sample stage starts
 * from those vectors, or on a later pass from the search vectors already in the record, so the
 * picture's rate parameters can be built only once the search has finished. Rows exchange data
 * through the record and through per-row result slots, which are merged serially after the rows
 * have run.
 */
#include "motion/motion_estimator.h"

#include <algorithm>
#include <cstdlib>

#include "coding/rate_distortion.h"
#include "motion/candidates.h"
#include "motion/f_code.h"
#include "motion/vector_rate.h"

namespace vomex {
namespace {

// Numbers run from 1 to mb_count here, while the searches index macroblocks[] from 0. Later passes
// must not come through here, because unrefined B macroblocks keep the direction flags stored by
// pass 1.
void clear_for_search(PictureRecord& picture, int mb_count) {
    for (int d = 1; d <= mb_count; ++d) {
        MacroblockRecord& mb = picture.macroblock(d);
        mb.coarse_vectors = {};
        mb.uses_forward = false;
        mb.uses_backward = false;
        mb.interpolated = false;
    }
}

Position displaced(Position mb, MotionVector v) {
    return {mb.x + v.x, mb.y + v.y};
}

// The f_codes the half-sample stage prices one direction's vectors at: the
// tight ones of its start vectors (half samples) widened by the one half
// sample the refinement may add.
std::array<std::int32_t, 2> start_f_codes(const PictureRecord& picture, int mb_count, int direction,
                                          PassIdentity pass) {
    // Starting at -1 and 1 is the widening of a zero vector, so the lowest <= 0 <= highest that
    // tight_f_code expects holds whatever the vectors are.
    std::array<int, 2> lowest{-1, -1};
    std::array<int, 2> highest{1, 1};
    for (int d = 1; d <= mb_count; ++d) {
        const MacroblockRecord& mb = picture.macroblock(d);
        // These are the same starting vectors that prepare_direction takes: doubled coarse vectors
        // on the first pass, stored search vectors afterwards.
        const MotionVector start =
            pass == PassIdentity::first
                ? twice(mb.coarse_vectors[static_cast<std::size_t>(direction)])
                : (direction == kCoarseForward ? mb.fwd_search_vector : mb.bwd_search_vector);
        // A start of x = 15 raises the highest to 16, which is past f_code 1's limit of 15, so
        // horizontal vectors are priced at f_code 2 even if the refinement never takes that step.
        lowest[0] = std::min(lowest[0], start.x - 1);
        lowest[1] = std::min(lowest[1], start.y - 1);
        highest[0] = std::max(highest[0], start.x + 1);
        highest[1] = std::max(highest[1], start.y + 1);
    }
    return {tight_f_code(lowest[0], highest[0]), tight_f_code(lowest[1], highest[1])};
}

}  // namespace

// The extremes start at zero and only move outwards, so a direction to which nothing is added ends
// with f_code 1 under both rules.
void PictureMotionEstimator::LargestComponents::add(MotionVector v) {
    lowest[0] = std::min(lowest[0], static_cast<int>(v.x));
    lowest[1] = std::min(lowest[1], static_cast<int>(v.y));
    highest[0] = std::max(highest[0], static_cast<int>(v.x));
    highest[1] = std::max(highest[1], static_cast<int>(v.y));
}

// Merging an untouched set changes nothing, so rows without a counted vector need no special case.
void PictureMotionEstimator::LargestComponents::add(const LargestComponents& other) {
    for (std::size_t t = 0; t < 2; ++t) {
        lowest[t] = std::min(lowest[t], other.lowest[t]);
        highest[t] = std::max(highest[t], other.highest[t]);
    }
}

// The two rules can differ: for extremes -20 and 10 the designed one takes magnitude 20 and gives
// 3 (limits 8, 16, 32), while the tight one gives 2, whose range is -32 to 31.
std::array<std::int32_t, 2> PictureMotionEstimator::LargestComponents::f_codes(bool tight) const {
    std::array<std::int32_t, 2> codes{};
    for (std::size_t t = 0; t < 2; ++t) {
        codes[t] = tight ? tight_f_code(lowest[t], highest[t])
                         : f_code_for(std::max(-lowest[t], highest[t]));
    }
    return codes;
}

// Settings, kernels, runner and records are kept by reference and must outlive the estimator.
// There is one RefineWork for each possible row, so a picture may not have more than
// kMaxMacroblockRows rows.
PictureMotionEstimator::PictureMotionEstimator(const StreamSettings& settings,
                                               const DspKernels& kernels, RowRunner& runner,
                                               PictureRecords& records,
                                               PlanePools<const std::uint8_t> source,
                                               PlanePools<const std::uint8_t> reconstructed)
    : settings_(settings),
      kernels_(kernels),
      runner_(runner),
      records_(records),
      source_(source),
      reconstructed_(reconstructed),
      work_(std::make_unique<std::array<RefineWork, kMaxMacroblockRows>>()),
      wavefront_(std::make_unique<Wavefront>()) {}

LumaPlane PictureMotionEstimator::source_luma(int slot) const {
    return {source_.y + records_.slot(slot).plane_offset_y, settings_.width, settings_.height};
}

// References are read from the reconstructed pool because a decoder predicts from reconstructed
// samples; the block being matched comes from the source pool.
LumaPlane PictureMotionEstimator::reconstructed_luma(int slot) const {
    return {reconstructed_.y + records_.slot(slot).plane_offset_y, settings_.width,
            settings_.height};
}

// On the first pass this must follow the full-sample search, since start_f_codes reads the coarse
// vectors which that search leaves behind.
RefineParams PictureMotionEstimator::refine_params(double lambda,
                                                   const PictureRecord& picture) const {
    RefineParams params{settings_.search_level, pass_, settings_.bitrate_class,
                        settings_.quality_tools};
    if (lambda > 0.0) {
        for (const int direction : {kCoarseForward, kCoarseBackward}) {
            params.rate[static_cast<std::size_t>(direction)] =
                VectorRate(lambda, start_f_codes(picture, settings_.mb_count, direction, pass_));
        }
    }
    return params;
}

// Zero doubles as the switch for rate pricing: callers test lambda > 0 and otherwise keep
// default-constructed rates.
double PictureMotionEstimator::lambda_of(float target_quant) const {
    if (!settings_.quality_tools) return 0.0;
    return kMotionLambdaScale * sad_lambda(mquant_of_target(target_quant), lambda_scale_);
}

// The left neighbour is already final because a row is searched from left to right. Its coarse
// vector is doubled to half samples, the unit in which vectors are coded. At a width of 720 there
// are 45 columns, so index 45 starts a row and gets a zero predictor, while index 46 uses the
// vector of 45.
VectorPrice PictureMotionEstimator::search_price(const VectorRate& rate,
                                                 const PictureRecord& picture, int direction,
                                                 int index, bool zero_is_free) const {
    const bool row_start = index % (settings_.width / 16) == 0;
    const MotionVector predictor =
        row_start ? MotionVector{}
                  : twice(picture.macroblocks[static_cast<std::size_t>(index - 1)]
                              .coarse_vectors[static_cast<std::size_t>(direction)]);
    return VectorPrice(rate, predictor, zero_is_free);
}

// The search may end a little beyond its range, so the displacement is clamped before it is
// narrowed to 16 bits: with a horizontal range of 252, 254 becomes 252. Clamping moves the block
// towards the macroblock's own position, so a block inside the picture stays inside.
MotionVector PictureMotionEstimator::limited(Position best, Position mb) const {
    return {static_cast<std::int16_t>(std::clamp(best.x - mb.x, -range_.x, range_.x)),
            static_cast<std::int16_t>(std::clamp(best.y - mb.y, -range_.y, range_.y))};
}

template <class SearchMacroblock>
std::int64_t PictureMotionEstimator::search_rows(SearchMacroblock&& search) {
    const int columns = settings_.width / 16;
    // Progress left from the previous picture would let rows run ahead of the row above them.
    wavefront_->reset(rows());
    runner_.run_rows(rows(), RowDependency::row_above, [&](int r) {
        RefineWork& work = (*work_)[static_cast<std::size_t>(r)];
        std::int64_t sum = 0;
        for (int column = 0; column < columns; ++column) {
            wavefront_->wait_for_row_above(r, column, columns);
            sum += search(work, r * columns + column, Position{16 * column, 16 * r});
            // Must come after search() has stored its coarse vector, as the row below may read
            // that vector once this count is published.
            wavefront_->finished(r, column + 1);
        }
        row_sad_[static_cast<std::size_t>(r)] = sum;
    });
    // Summed after run_rows has returned, when no row is still writing its slot.
    std::int64_t total = 0;
    for (int r = 0; r < rows(); ++r) total += row_sad_[static_cast<std::size_t>(r)];
    return total;
}

template <class RefineMacroblock>
void PictureMotionEstimator::refine_rows(PictureRecord& picture, RefineMacroblock&& refine) {
    const int columns = settings_.width / 16;
    const bool tight = settings_.quality_tools;
    // Rows need no order here: the coarse vectors are final, and predictors begin afresh in each
    // row.
    runner_.run_rows(rows(), RowDependency::none, [&](int r) {
        RefineWork& work = (*work_)[static_cast<std::size_t>(r)];
        // Gathered locally: the rows' entries share cache lines.
        RowLargest largest;
        RowVectorPredictors predictors;
        for (int column = 0; column < columns; ++column) {
            MacroblockRecord& mb =
                picture.macroblocks[static_cast<std::size_t>(r * columns + column)];
            // The callback must leave both the vectors and the direction flags settled, because
            // the lines below read them to choose what counts.
            refine(work, mb, Position{16 * column, 16 * r}, predictors);
            // Under -hq only the directions coded count; the designed rule
            // counts every vector.
            if (!tight || mb.uses_forward) largest.coding[0].add(mb.fwd_vector);
            if (!tight || mb.uses_backward) largest.coding[1].add(mb.bwd_vector);
            largest.search[0].add(mb.fwd_search_vector);
            largest.search[1].add(mb.bwd_search_vector);
        }
        row_largest_[static_cast<std::size_t>(r)] = largest;
    });
    RowLargest picture_largest;
    for (int r = 0; r < rows(); ++r) {
        const RowLargest& row = row_largest_[static_cast<std::size_t>(r)];
        for (std::size_t s = 0; s < 2; ++s) {
            picture_largest.coding[s].add(row.coding[s]);
            picture_largest.search[s].add(row.search[s]);
        }
    }
    for (std::size_t s = 0; s < 2; ++s) {
        // Coding and search vectors get separate f_codes, since the two can differ once a vector
        // has been refined or replaced by zero.
        picture.f_code[s] = picture_largest.coding[s].f_codes(tight);
        picture.search_f_code[s] = picture_largest.search[s].f_codes(tight);
    }
}

void PictureMotionEstimator::estimate_p_motion(const PPictureSlots& slots, float target_quant) {
    const PictureRecord& reference = records_.slot(slots[0]);
    PictureRecord& picture = records_.slot(slots[1]);
    // A picture already marked intra on entry keeps its record untouched, f_codes included.
    if (picture.force_intra) return;

    const LumaPlane reference_luma = reconstructed_luma(slots[0]);
    const LumaPlane source = source_luma(slots[2]);
    const double lambda = lambda_of(target_quant);
    // Before the picture's f_codes are known, each difference is priced at
    // the smallest f_code that holds it.
    const VectorRate search_rate = lambda > 0.0 ? VectorRate(lambda, {0, 0}) : VectorRate();

    if (pass_ == PassIdentity::first) {
        clear_for_search(picture, settings_.mb_count);
        // Only a P reference has forward vectors of its own to offer as temporal candidates.
        const bool temporal = reference.picture_type == PictureType::P;
        const std::int64_t sad_sum = search_rows([&](RefineWork& work, int i, Position mb) {
            std::uint8_t* current = work.current.data();
            kernels_.fetch_block_16x16(source.samples, current, mb.x, mb.y, source.width);
            ExtraCandidates extra;
            if (temporal) {
                extra.temporal = displaced(mb, reference.macroblocks[static_cast<std::size_t>(i)]
                                                   .coarse_vectors[kCoarseForward]);
                extra.has_temporal = true;
            }
            const CandidateList candidates = build_candidates(
                picture, kCoarseForward, mb, settings_.width, settings_.height, extra);
            const SearchResult best = full_sample_search(
                kernels_, settings_.search_level, reference_luma, current, candidates, mb, range_,
                search_price(search_rate, picture, kCoarseForward, i, true));
            picture.macroblocks[static_cast<std::size_t>(i)].coarse_vectors[kCoarseForward] =
                limited(best.position, mb);
            return std::int64_t{best.sad};
        });
        // A picture marked here still goes through the refinement below; the early return applies
        // to later calls.
        if (sad_sum / settings_.luma_size > kPIntraMeanSad) picture.force_intra = true;
    }

    const RefineParams params = refine_params(lambda, picture);
    // The forward flag is taken from the final vector, so a macroblock that ends at zero counts as
    // not using forward prediction and is left out of the tight f_codes.
    refine_rows(picture, [&](RefineWork& work, MacroblockRecord& mb, Position position,
                             RowVectorPredictors& predictors) {
        refine_p(kernels_, params, source, reference_luma, position, mb, work, predictors);
        mb.uses_forward = mb.fwd_vector != MotionVector{};
    });
    // A P-picture has no backward vectors: their f_codes stay unused.
    picture.f_code[1] = kUnusedFCodes[1];
    // Has to follow refine_rows, which fills both directions' f_codes from whatever the backward
    // fields hold.
    picture.search_f_code[1] = kUnusedFCodes[1];
}

void PictureMotionEstimator::estimate_b_motion(const BPictureSlots& slots, float target_quant) {
    const int past_slot = slots[0];
    const int future_slot = slots[1];
    const int current_slot = slots[2];
    const PictureRecord& future = records_.slot(future_slot);
    PictureRecord& picture = records_.slot(current_slot);
    if (picture.force_intra) return;

    const LumaPlane past_luma = reconstructed_luma(past_slot);
    const LumaPlane future_luma = reconstructed_luma(future_slot);
    const LumaPlane source = source_luma(slots[3]);
    const double lambda = lambda_of(target_quant);
    const VectorRate search_rate = lambda > 0.0 ? VectorRate(lambda, {0, 0}) : VectorRate();

    if (pass_ == PassIdentity::first) {
        clear_for_search(picture, settings_.mb_count);
        // The future picture's forward vectors describe motion between the references, so they can
        // be scaled to the B-picture's place between them, but only if it is a P-picture.
        const bool temporal = future.picture_type == PictureType::P;
        const TemporalScale scale = TemporalScale::of(past_slot, future_slot, current_slot);
        const PictureRecord* previous_b =
            has_previous_b_candidate(past_slot, future_slot, current_slot)
                ? &records_.slot(current_slot - 1)
                : nullptr;
        const std::int64_t sad_sum = search_rows([&](RefineWork& work, int i, Position mb) {
            const auto at = static_cast<std::size_t>(i);
            std::uint8_t* current = work.current.data();
            kernels_.fetch_block_16x16(source.samples, current, mb.x, mb.y, source.width);
            ExtraCandidates forward_extra;
            ExtraCandidates backward_extra;
            if (temporal) {
                const TemporalPair pair = temporal_candidates(
                    mb, future.macroblocks[at].coarse_vectors[kCoarseForward], scale);
                forward_extra.temporal = pair.forward;
                backward_extra.temporal = pair.backward;
                forward_extra.has_temporal = backward_extra.has_temporal = true;
            }
            if (previous_b != nullptr) {
                // Coarse vectors of the same macroblock in the preceding slot's picture, used in
                // both directions without scaling.
                const auto& previous = previous_b->macroblocks[at].coarse_vectors;
                forward_extra.previous_b = displaced(mb, previous[kCoarseForward]);
                backward_extra.previous_b = displaced(mb, previous[kCoarseBackward]);
                forward_extra.has_previous_b = backward_extra.has_previous_b = true;
            }

            MacroblockRecord& macroblock = picture.macroblocks[at];
            const SearchResult forward = full_sample_search(
                kernels_, settings_.search_level, past_luma, current,
                build_candidates(picture, kCoarseForward, mb, settings_.width, settings_.height,
                                 forward_extra),
                mb, range_, search_price(search_rate, picture, kCoarseForward, i, false));
            // Stored before the macroblock is reported finished, because the next macroblock's
            // price and the neighbours' candidates read it.
            macroblock.coarse_vectors[kCoarseForward] = limited(forward.position, mb);
            const SearchResult backward = full_sample_search(
                kernels_, settings_.search_level, future_luma, current,
                build_candidates(picture, kCoarseBackward, mb, settings_.width, settings_.height,
                                 backward_extra),
                mb, range_, search_price(search_rate, picture, kCoarseBackward, i, false));
            macroblock.coarse_vectors[kCoarseBackward] = limited(backward.position, mb);
            // Interpolation is not tried at this stage, so the better single direction stands for
            // the macroblock: SADs of 900 and 700 add 700 to the picture sum.
            return std::int64_t{std::min(forward.sad, backward.sad)};
        });
        if (sad_sum / settings_.luma_size > kBIntraMeanSad) picture.force_intra = true;
    }

    const RefineParams params = refine_params(lambda, picture);
    // No flags are set here, unlike for P: refine_b chooses the direction itself or, when a later
    // pass does not refine, leaves pass 1's choice in the record.
    refine_rows(picture, [&](RefineWork& work, MacroblockRecord& mb, Position position,
                             RowVectorPredictors& predictors) {
        refine_b(kernels_, params, source, past_luma, future_luma, position, mb, work, predictors);
    });
}

}  // namespace vomex
