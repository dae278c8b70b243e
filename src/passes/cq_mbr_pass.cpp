#include "passes/cq_mbr_pass.h"

#include "coding/output_file.h"
#include "passes/constant_quantizer.h"
#include "passes/pass_status.h"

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

// Fills the group's quantizers and returns the last one of each picture type.
// A type the group does not code stays 0: a quantizer left from an earlier
// group says nothing about whether this group can still get smaller, and would
// let a short group (a single I-picture at the end, say) pass far over the
// maximum.
LastQuantizers choose_quantizers(const CqMbrState& st, const GroupStructure& group,
                                 GroupCoding& coding) {
    LastQuantizers last{};
    for (int k = 0; k < group.n; ++k) {
        const int type = group.coded(k).type;
        coding.quant[k] = cq_mbr_picture_quant(st.quantizers, st.factors, type, st.additions[k]);
        last[type - 1] = coding.quant[k];
    }
    return last;
}

float mean_quant(const GroupCoding& coding, int n) {
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) sum += coding.quant[k];
    return sum / static_cast<float>(n);
}

}  // namespace

PassOutcome run_cq_mbr_pass(PassContext& pass, VbvModel& vbv) {
    const EncoderSettings& s = pass.settings;
    PassCounters& c = pass.counters;
    pass.status.pass_started(PassKind::maximum_bitrate_cq, s.frame_count);
    pass.preview = PreviewSchedule(PreviewMode::coded);

    start_pass_counters(c, 1, s.start_frame, s.frame_count);
    c.last_cpu_time = pass.cpu_seconds();
    pass.groups.prepare();
    reset_vbv(vbv);
    CqMbrState st;
    st.quantizers = {s.cq_mbr_quant, s.cq_p_factor, s.cq_b_factor, s.quant_min, s.quant_max};
    GroupCoding coding;
    std::array<VbvPicture, kMaxGroupLength> sizes{};

    while (c.frames_remaining > 0) {
        const GroupDecision decision = pass.groups.next_group();
        if (decision.n <= 0) break;  // the source has no frame left
        if (c.gop_number >= kMaxGroups) {
            throw WriteError("the encode needs more than 128000 groups of pictures");
        }
        measure_group_cycle(pass, decision.n);

        const GroupStructure group = build_group_structure(decision.closed, decision.m, decision.n);
        const int n = group.n;
        ++c.gop_number;
        pass.tables.group_length[c.gop_number] = n;
        st.additions.fill(0.0f);
        const VbvAnchors anchors = save_vbv_anchors(vbv);
        begin_vbv_group(vbv);
        // What coding the group again must put back.
        const PassCounters before = c;

        for (;;) {
            const LastQuantizers last = choose_quantizers(st, group, coding);
            if (!code_group(pass, group, coding)) return PassOutcome::terminated;

            bool recode = false;
            const std::int32_t rate = group_bitrate(c.group_bits, s.frame_rate, n);
            if (max_bitrate_recode_wanted(rate, s.max_bitrate, last, s.quant_max)) {
                st.factors =
                    raise_state_factors(st.factors, max_bitrate_steps(rate, s.max_bitrate));
                recode = true;
            } else if (s.vbv_check) {
                for (int k = 0; k < n; ++k) sizes[k] = {group.coded(k).type, coding.bits[k]};
                const VbvVerdict verdict =
                    check_vbv_group(vbv, std::span(sizes.data(), n), mean_quant(coding, n));
                if (verdict.recode) {
                    st.additions[verdict.raise] += verdict.step;
                    recode = true;
                }
            }
            if (!recode) break;
            c = before;
            pass.coder.undo_group(n);
            restore_vbv_anchors(vbv, anchors);
        }

        for (int k = 0; k < n; ++k) {
            if (group.coded(k).type != kPictureI) continue;
            st.i_quant_sum += coding.quant[k];
            ++st.i_count;
        }
        finish_group(pass, group, decision, true, &vbv);
        st.factors = steer_back(st.factors, st.i_quant_sum, st.i_count, st.quantizers.nominal);
    }
    finish_output(pass.gop, pass.output, s.write_sequence_end);
    return PassOutcome::finished;
}

}  // namespace vomex
