#include "motion/motion_estimator.h"

#include <algorithm>
#include <cstdlib>

#include "dsp/pixel_kernels.h"
#include "motion/candidates.h"
#include "motion/f_code.h"

namespace vomex {
namespace {

// Largest magnitude of each component over a picture, for its f_codes.
struct LargestComponents {
    int x = 0;
    int y = 0;

    void add(MotionVector v) {
        x = std::max(x, std::abs(static_cast<int>(v.x)));
        y = std::max(y, std::abs(static_cast<int>(v.y)));
    }
    std::array<std::int32_t, 2> f_codes() const { return {f_code_for(x), f_code_for(y)}; }
};

void clear_for_search(PictureRecord& picture, int mb_count) {
    for (int d = 1; d <= mb_count; ++d) {
        MacroblockRecord& mb = picture.macroblock(d);
        mb.coarse_vectors = {};
        mb.uses_forward = false;
        mb.uses_backward = false;
        mb.interpolated = false;
    }
}

// Calls f(index, position) for every macroblock in raster order.
template <class F>
void for_each_macroblock(const EncoderSettings& settings, F&& f) {
    int index = 0;
    for (int y = 0; y < settings.height; y += 16) {
        for (int x = 0; x < settings.width; x += 16) f(index++, Position{x, y});
    }
}

Position displaced(Position mb, MotionVector v) {
    return {mb.x + v.x, mb.y + v.y};
}

}  // namespace

PictureMotionEstimator::PictureMotionEstimator(const EncoderSettings& settings,
                                               PictureRecords& records,
                                               PlanePools<const std::uint8_t> source,
                                               PlanePools<const std::uint8_t> reconstructed)
    : settings_(settings),
      records_(records),
      source_(source),
      reconstructed_(reconstructed),
      work_(std::make_unique<RefineWork>()) {}

LumaPlane PictureMotionEstimator::source_luma(int slot) const {
    return {source_.y + records_.slot(slot).plane_offset_y, settings_.width, settings_.height};
}

LumaPlane PictureMotionEstimator::reconstructed_luma(int slot) const {
    return {reconstructed_.y + records_.slot(slot).plane_offset_y, settings_.width,
            settings_.height};
}

RefineParams PictureMotionEstimator::refine_params() const {
    return {settings_.search_level, pass_, settings_.bitrate_class};
}

MotionVector PictureMotionEstimator::limited(Position best, Position mb) const {
    return {static_cast<std::int16_t>(std::clamp(best.x - mb.x, -range_.x, range_.x)),
            static_cast<std::int16_t>(std::clamp(best.y - mb.y, -range_.y, range_.y))};
}

void PictureMotionEstimator::estimate_p_motion(const PPictureSlots& slots) {
    const PictureRecord& reference = records_.slot(slots[0]);
    PictureRecord& picture = records_.slot(slots[1]);
    if (picture.force_intra) return;

    const LumaPlane reference_luma = reconstructed_luma(slots[0]);
    const LumaPlane source = source_luma(slots[2]);
    std::uint8_t* current = work_->current.data();

    if (pass_ == 1) {
        clear_for_search(picture, settings_.mb_count);
        const bool temporal = reference.picture_type == kPictureTypeP;
        std::int64_t sad_sum = 0;
        for_each_macroblock(settings_, [&](int i, Position mb) {
            fetch_block_16x16(source.samples, current, mb.x, mb.y, source.width);
            ExtraCandidates extra;
            if (temporal) {
                extra.temporal = displaced(mb, reference.macroblocks[static_cast<std::size_t>(i)]
                                                   .coarse_vectors[kCoarseForward]);
                extra.has_temporal = true;
            }
            const CandidateList candidates = build_candidates(
                picture, kCoarseForward, mb, settings_.width, settings_.height, extra);
            const SearchResult best = full_sample_search(settings_.search_level, reference_luma,
                                                         current, candidates, mb, range_);
            picture.macroblocks[static_cast<std::size_t>(i)].coarse_vectors[kCoarseForward] =
                limited(best.position, mb);
            sad_sum += best.sad;
        });
        if (sad_sum / settings_.luma_size > kPIntraMeanSad) picture.force_intra = true;
    }

    const RefineParams params = refine_params();
    LargestComponents coding;
    LargestComponents search;
    for_each_macroblock(settings_, [&](int i, Position mb) {
        MacroblockRecord& macroblock = picture.macroblocks[static_cast<std::size_t>(i)];
        refine_p(params, source, reference_luma, mb, macroblock, *work_);
        macroblock.uses_forward = macroblock.fwd_vector != MotionVector{};
        coding.add(macroblock.fwd_vector);
        search.add(macroblock.fwd_search_vector);
    });
    picture.f_code = kUnusedFCodes;
    picture.search_f_code = kUnusedFCodes;
    picture.f_code[0] = coding.f_codes();
    picture.search_f_code[0] = search.f_codes();
}

void PictureMotionEstimator::estimate_b_motion(const BPictureSlots& slots) {
    const int past_slot = slots[0];
    const int future_slot = slots[1];
    const int current_slot = slots[2];
    const PictureRecord& future = records_.slot(future_slot);
    PictureRecord& picture = records_.slot(current_slot);
    if (picture.force_intra) return;

    const LumaPlane past_luma = reconstructed_luma(past_slot);
    const LumaPlane future_luma = reconstructed_luma(future_slot);
    const LumaPlane source = source_luma(slots[3]);
    std::uint8_t* current = work_->current.data();

    if (pass_ == 1) {
        clear_for_search(picture, settings_.mb_count);
        const bool temporal = future.picture_type == kPictureTypeP;
        const TemporalScale scale = TemporalScale::of(past_slot, future_slot, current_slot);
        const PictureRecord* previous_b =
            has_previous_b_candidate(past_slot, future_slot, current_slot)
                ? &records_.slot(current_slot - 1)
                : nullptr;
        std::int64_t sad_sum = 0;
        for_each_macroblock(settings_, [&](int i, Position mb) {
            const auto at = static_cast<std::size_t>(i);
            fetch_block_16x16(source.samples, current, mb.x, mb.y, source.width);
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
                const auto& previous = previous_b->macroblocks[at].coarse_vectors;
                forward_extra.previous_b = displaced(mb, previous[kCoarseForward]);
                backward_extra.previous_b = displaced(mb, previous[kCoarseBackward]);
                forward_extra.has_previous_b = backward_extra.has_previous_b = true;
            }

            MacroblockRecord& macroblock = picture.macroblocks[at];
            const SearchResult forward =
                full_sample_search(settings_.search_level, past_luma, current,
                                   build_candidates(picture, kCoarseForward, mb, settings_.width,
                                                    settings_.height, forward_extra),
                                   mb, range_);
            macroblock.coarse_vectors[kCoarseForward] = limited(forward.position, mb);
            const SearchResult backward =
                full_sample_search(settings_.search_level, future_luma, current,
                                   build_candidates(picture, kCoarseBackward, mb, settings_.width,
                                                    settings_.height, backward_extra),
                                   mb, range_);
            macroblock.coarse_vectors[kCoarseBackward] = limited(backward.position, mb);
            sad_sum += std::min(forward.sad, backward.sad);
        });
        if (sad_sum / settings_.luma_size > kBIntraMeanSad) picture.force_intra = true;
    }

    const RefineParams params = refine_params();
    std::array<LargestComponents, 2> coding;
    std::array<LargestComponents, 2> search;
    for_each_macroblock(settings_, [&](int i, Position mb) {
        MacroblockRecord& macroblock = picture.macroblocks[static_cast<std::size_t>(i)];
        refine_b(params, source, past_luma, future_luma, mb, macroblock, *work_);
        coding[0].add(macroblock.fwd_vector);
        coding[1].add(macroblock.bwd_vector);
        search[0].add(macroblock.fwd_search_vector);
        search[1].add(macroblock.bwd_search_vector);
    });
    for (std::size_t s = 0; s < 2; ++s) {
        picture.f_code[s] = coding[s].f_codes();
        picture.search_f_code[s] = search[s].f_codes();
    }
}

}  // namespace vomex
