// Motion estimation of whole P- and B-pictures: for every macroblock a
// predictive full-sample search (pass 1 and one-pass encodes only) and a
// half-sample refinement, then the picture's f_codes and whether the picture
// is better coded intra. Results go to the picture records only.
#pragma once

#include <cstdint>
#include <memory>

#include "coding/coding_context.h"
#include "coding/picture_records.h"
#include "config/encoder_settings.h"
#include "motion/refine.h"
#include "motion/search.h"

namespace vomex {

// A picture whose best SADs average more than this per luma sample is coded intra.
inline constexpr int kPIntraMeanSad = 12;
inline constexpr int kBIntraMeanSad = 14;

class PictureMotionEstimator final : public MotionEstimator {
  public:
    // `source` and `reconstructed` are the pool bases of the source and the
    // reconstructed frame stores; a slot's luma lies at its record's
    // plane_offset_y in both. Work buffers are allocated here, once.
    PictureMotionEstimator(const EncoderSettings& settings, PictureRecords& records,
                           PlanePools<const std::uint8_t> source,
                           PlanePools<const std::uint8_t> reconstructed);

    // 1 in pass 1 and in one-pass encodes, 2 in pass 2.
    void set_pass(int pass) { pass_ = pass; }
    // The GOP planning's limits of how far the searches walk (252 x 62).
    void set_search_range(SearchRange range) { range_ = range; }

    // slots: [reference, current, source].
    void estimate_p_motion(const PPictureSlots& slots) override;
    // slots: [past reference, future reference, current, source].
    void estimate_b_motion(const BPictureSlots& slots) override;

  private:
    LumaPlane source_luma(int slot) const;
    LumaPlane reconstructed_luma(int slot) const;
    RefineParams refine_params() const;
    MotionVector limited(Position best, Position mb) const;

    const EncoderSettings& settings_;
    PictureRecords& records_;
    PlanePools<const std::uint8_t> source_;
    PlanePools<const std::uint8_t> reconstructed_;
    int pass_ = 1;
    SearchRange range_;
    std::unique_ptr<RefineWork> work_;
};

}  // namespace vomex
