#include "passes/cq_mbr_pass.h"

#include <optional>

#include "coding/output_file.h"
#include "passes/constant_quantizer.h"
#include "passes/pass_status.h"
#include "passes/picture_stats.h"
#include "passes/type_split.h"

namespace vomex {
namespace {

// The running state of the pass across groups.
struct CqMbrState {
    CqMbrQuantizers quantizers;
    StateFactors factors;
    QuantAdditions additions{};
    float i_quant_sum = 0.0f;
    int i_count = 0;
};

// The group's quantizers at the nominal quantizer times the state factors,
// with the additions of the VBV check.
void choose_quantizers(const CqMbrState& st, const GroupStructure& group, GroupCoding& coding) {
    for (int k = 0; k < group.n; ++k) {
        coding.quant[k] =
            cq_mbr_picture_quant(st.quantizers, st.factors, group.coded(k).type, st.additions[k]);
    }
}

}  // namespace

PassOutcome run_cq_mbr_pass(PassContext& pass, VbvModel& vbv) {
    const EncoderSettings& s = pass.settings;
    PassCounters& c = pass.counters;
    start_pass(pass, PassKind::maximum_bitrate_cq, 1, PreviewMode::coded);
    pass.groups.prepare();
    reset_vbv(vbv, buffer_timing(s));
    CqMbrState st;
    st.quantizers = {s.cq_mbr_quant, s.cq_p_factor, s.cq_b_factor, s.quant_min, s.quant_max};
    if (s.quality_tools) {
        // -hq: the type split on top of the configured P and B factors.
        st.quantizers.i_factor = kConstantQuantizerSplit.i;
        st.quantizers.p_factor *= kConstantQuantizerSplit.p;
        st.quantizers.b_factor *= kConstantQuantizerSplit.b;
    }
    GroupCoding coding;

    while (c.frames_remaining > 0) {
        const std::optional<DecidedGroup> next = next_decided_group(pass);
        if (!next) break;  // the source has no frame left
        const GroupStructure& group = next->structure;
        st.additions.fill(0.0f);
        const bool accepted = code_until_accepted(
            pass, group, coding, vbv,
            [&](GroupCoding& coding) { choose_quantizers(st, group, coding); },
            [&](const GroupCoding& coding) {
                return breaks_limits(pass, group, coding, vbv, st.additions, [&](int steps) {
                    st.factors = raise_state_factors(st.factors, steps);
                });
            });
        if (!accepted) return PassOutcome::terminated;

        for (int k = 0; k < group.n; ++k) {
            if (group.coded(k).type != PictureType::I) continue;
            st.i_quant_sum += coding.quant[k];
            ++st.i_count;
        }
        if (pass.picture_stats != nullptr) {
            record_group_pictures(pass, *pass.picture_stats, group, coding);
        }
        finish_group(pass, group, next->decision, true, &vbv);
        // The I-pictures' own nominal quantizer is what the factors steer back to.
        st.factors = steer_back(st.factors, st.i_quant_sum, st.i_count,
                                st.quantizers.nominal * st.quantizers.i_factor);
    }
    finish_output(pass.gop, pass.output, s.write_sequence_end);
    return PassOutcome::finished;
}

}  // namespace vomex
