// Motion estimation of whole P- and B-pictures: for every macroblock a
// predictive full-sample search (pass 1 and one-pass encodes only) and a
// half-sample refinement, then the picture's f_codes and whether the picture
// is better coded intra. Results go to the picture records only.
//
// Under -hq (settings.quality_tools) both stages price each vector's bits
// against its predictor at the Lagrange multiplier of the picture's target
// quantiser, B directions count their bits too, f_codes are the smallest
// that hold the vectors coded, and pass 2 refines again at its own quantiser.
//
// Both stages run their macroblock rows through the job's RowRunner: the
// full-sample search as a wavefront (a row follows the one above it two
// macroblocks behind, because its candidates are the neighbours' results),
// the refinement row by row. Each row has its own work buffers, and the
// picture sums and maxima are taken over the rows in a fixed order, so the
// results do not depend on how many threads run.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <memory>

#include "coding/coding_context.h"
#include "coding/pass_identity.h"
#include "coding/picture_records.h"
#include "coding/row_runner.h"
#include "config/encoder_settings.h"
#include "dsp/kernels.h"
#include "motion/refine.h"
#include "motion/search.h"
#include "motion/wavefront.h"

namespace vomex {

// How many macroblock rows below its own a row's motion estimation and
// prediction may read of a reference picture: the vertical search range, the
// search's last steps beyond it, the half-sample neighbours and the block's
// own height, with a row to spare.
inline constexpr int kReferenceReachRows = (SearchRange{}.y + 4 + 15) / 16 + 1;

// A picture whose best SADs average more than this per luma sample is coded intra.
inline constexpr int kPIntraMeanSad = 12;
inline constexpr int kBIntraMeanSad = 14;

class PictureMotionEstimator final : public MotionEstimator {
  public:
    // `source` and `reconstructed` are the pool bases of the source and the
    // reconstructed frame stores; a slot's luma lies at its record's
    // plane_offset_y in both. Work buffers are allocated here, once.
    PictureMotionEstimator(const StreamSettings& settings, const DspKernels& kernels,
                           RowRunner& runner, PictureRecords& records,
                           PlanePools<const std::uint8_t> source,
                           PlanePools<const std::uint8_t> reconstructed);

    void set_pass(PassIdentity pass) { pass_ = pass; }
    // Limits of how far the searches walk (252 x 62 unless set). No higher
    // than the default vertically: the team's reach of a row into its
    // references (kReferenceReachRows) is counted from it.
    void set_search_range(SearchRange range) {
        assert(range.y <= SearchRange{}.y);
        range_ = range;
    }
    // The -hq lambda scale of the pictures estimated next (0 ... 1,
    // rate_distortion.h): it weighs the rate term as it weighs the coding's.
    void set_lambda_scale(float scale) { lambda_scale_ = scale; }

    // slots: [reference, current, source]. target_quant: the picture's
    // real-valued target quantiser (1 ... 31), for the rate term.
    void estimate_p_motion(const PPictureSlots& slots, float target_quant) override;
    // slots: [past reference, future reference, current, source].
    void estimate_b_motion(const BPictureSlots& slots, float target_quant) override;

  private:
    // Extremes of a row's vector components, for the f_codes.
    struct LargestComponents {
        std::array<int, 2> lowest{};   // x, y; never above 0
        std::array<int, 2> highest{};  // never below 0
        void add(MotionVector v);
        void add(const LargestComponents& other);
        // The designed rule, or under -hq the tight one.
        std::array<std::int32_t, 2> f_codes(bool tight) const;
    };
    // Per row: forward and backward coding vectors, forward and backward search vectors.
    struct RowLargest {
        std::array<LargestComponents, 2> coding;
        std::array<LargestComponents, 2> search;
    };

    LumaPlane source_luma(int slot) const;
    LumaPlane reconstructed_luma(int slot) const;
    // lambda 0: no rate term.
    RefineParams refine_params(double lambda, const PictureRecord& picture) const;
    // The rate term's multiplier for a picture's target quantiser (0 without -hq).
    double lambda_of(float target_quant) const;
    // The price of a full-sample search's vectors at macroblock `index`: its
    // left neighbour's coarse vector is the predictor.
    VectorPrice search_price(const VectorRate& rate, const PictureRecord& picture, int direction,
                             int index, bool zero_is_free) const;
    MotionVector limited(Position best, Position mb) const;
    int rows() const { return settings_.height / 16; }

    // The full-sample search of every macroblock as a wavefront over the rows;
    // search(work, index, position) searches one macroblock with the row's
    // work buffers and returns the SAD it adds to the picture sum.
    template <class SearchMacroblock>
    std::int64_t search_rows(SearchMacroblock&& search);
    // The half-sample stage of every macroblock, row by row, with the row's
    // vector predictors; the picture's f_codes come from the largest vectors
    // over all rows.
    template <class RefineMacroblock>
    void refine_rows(PictureRecord& picture, RefineMacroblock&& refine);

    const StreamSettings& settings_;
    const DspKernels& kernels_;
    RowRunner& runner_;
    PictureRecords& records_;
    PlanePools<const std::uint8_t> source_;
    PlanePools<const std::uint8_t> reconstructed_;
    PassIdentity pass_ = PassIdentity::first;
    SearchRange range_;
    float lambda_scale_ = 1.0f;
    std::unique_ptr<std::array<RefineWork, kMaxMacroblockRows>> work_;
    std::unique_ptr<Wavefront> wavefront_;
    std::array<std::int64_t, kMaxMacroblockRows> row_sad_{};
    std::array<RowLargest, kMaxMacroblockRows> row_largest_{};
};

}  // namespace vomex
