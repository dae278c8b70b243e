#include "passes/cq_mbr_pass.h"

#include "passes/constant_quantizer.h"
#include "passes/pass_status.h"
#include "passes/type_split.h"

namespace vomex {
namespace {

// The nominal quantizer times state factors that the maximum bitrate raises
// and the I-pictures' quantizers steer back, with the additions of the VBV
// check.
class CqMbrRules final : public GroupRules {
  public:
    CqMbrRules(PassContext& pass, VbvModel& vbv) : pass_(pass), vbv_(vbv) {
        const EncoderSettings& s = pass.settings;
        quantizers_ = {s.cq_mbr_quant, s.cq_p_factor, s.cq_b_factor, s.quant_min, s.quant_max};
        if (s.quality_tools) {
            // -hq: the type split on top of the configured P and B factors.
            quantizers_.i_factor = kConstantQuantizerSplit.i;
            quantizers_.p_factor *= kConstantQuantizerSplit.p;
            quantizers_.b_factor *= kConstantQuantizerSplit.b;
        }
    }

    void started(const GroupStructure&) override { additions_.fill(0.0f); }

    void choose(const GroupStructure& group, GroupCoding& coding) override {
        for (int k = 0; k < group.n; ++k) {
            coding.quant[k] =
                cq_mbr_picture_quant(quantizers_, factors_, group.coded(k).type, additions_[k]);
        }
    }

    bool recode(const GroupStructure& group, const GroupCoding& coding) override {
        return breaks_limits(pass_, group, coding, vbv_, additions_,
                             [&](int steps) { factors_ = raise_state_factors(factors_, steps); });
    }

    void accepted(const GroupStructure& group, const GroupCoding& coding) override {
        for (int k = 0; k < group.n; ++k) {
            if (group.coded(k).type != PictureType::I) continue;
            i_quant_sum_ += coding.quant[k];
            ++i_count_;
        }
        // The I-pictures' own nominal quantizer is what the factors steer back to.
        factors_ = steer_back(factors_, i_quant_sum_, i_count_,
                              quantizers_.nominal * quantizers_.i_factor);
    }

  private:
    PassContext& pass_;
    VbvModel& vbv_;
    CqMbrQuantizers quantizers_;
    StateFactors factors_;
    QuantAdditions additions_{};
    float i_quant_sum_ = 0.0f;
    int i_count_ = 0;
};

}  // namespace

PassOutcome run_cq_mbr_pass(PassContext& pass, VbvModel& vbv) {
    start_pass(pass, PassKind::maximum_bitrate_cq, PassIdentity::first, PreviewMode::coded);
    pass.groups.prepare();
    reset_vbv(vbv, buffer_timing(pass.settings));
    CqMbrRules rules(pass, vbv);
    return run_group_loop(pass, rules, GroupLoopOptions{true, &vbv});
}

}  // namespace vomex
