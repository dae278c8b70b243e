#include "passes/first_pass.h"

#include "coding/output_file.h"
#include "coding/stream_headers.h"
#include "passes/pass_status.h"
#include "passes/statistics_file_format.h"

namespace vomex {
namespace {

void count_picture_type(PassCounters& counters, int type) {
    if (type == kPictureI)
        ++counters.i_count;
    else if (type == kPictureP)
        ++counters.p_count;
    else
        ++counters.b_count;
}

}  // namespace

int last_reference_slot(const GroupStructure& group) {
    for (int d = group.n - 1; d >= 0; --d) {
        if (group.pictures[d].type != kPictureB) return group.pictures[d].slot();
    }
    return group.pictures[0].slot();
}

void measure_group_cycle(PassContext& pass, int n) {
    PassCounters& c = pass.counters;
    const float now = pass.cpu_seconds();
    const float dt = now - c.last_cpu_time;
    c.last_cpu_time = now;
    c.pass_cpu_time += dt;
    c.current_speed = group_speed(n, dt);
    c.time_left =
        estimated_time_left(c.frame_count, c.pictures_coded, c.frames_remaining, c.pass_cpu_time);
}

bool code_group(PassContext& pass, const GroupStructure& group, GroupCoding& coding) {
    PassCounters& c = pass.counters;
    pass.coder.begin_group(group);
    c.group_bytes = 0;
    c.group_bits = 0;
    reset_gop_buffer(pass.gop);
    write_sequence_headers(pass.gop, pass.settings,
                           GopHeaderFields{c.pictures_coded, c.gop_number, group.closed});
    for (int k = 0; k < group.n; ++k) {
        if (!pass.gate.pass()) return false;
        const GroupPicture& picture = group.coded(k);
        const std::int32_t bytes_before = pass.gop.gop_byte_count;
        const std::int32_t bits_before = pass.gop.gop_bits_total;
        pass.coder.encode_picture(picture, coding.quant[k]);
        coding.bits[k] = pass.gop.gop_bits_total - bits_before;
        c.group_bytes += pass.gop.gop_byte_count - bytes_before;
        ++c.pictures_coded;
        c.quant_sum += coding.quant[k];
        count_picture_type(c, picture.type);
        ++c.current_frame;
        --c.frames_remaining;
    }
    c.group_bits = pass.gop.gop_bits_total;
    return true;
}

void offer_preview(PassContext& pass, const GroupStructure& group) {
    const PreviewChoice choice = pass.preview.group_coded(group, pass.status.preview_on());
    if (choice.slot == 0) return;
    const std::optional<ConstFramePlanes> planes =
        pass.coder.picture_planes(choice.slot, choice.mode);
    if (!planes) return;
    pass.status.preview_picture(
        {planes->y, planes->u, planes->v, pass.settings.width, pass.settings.height});
}

void finish_group(PassContext& pass, const GroupStructure& group, const GroupDecision& decision,
                  bool show_bitrates, const VbvModel* vbv) {
    PassCounters& c = pass.counters;
    const EncoderSettings& s = pass.settings;
    if (decision.source_ended) {
        // A stream ended early: the range ends with this group.
        c.frame_count -= c.frames_remaining;
        c.frames_remaining = 0;
    }
    count_group_bits(c, s.frame_rate, decision.n);
    pass.status.group_finished(group_report(c, decision, {show_bitrates, s.frame_rate, vbv}));
    offer_preview(pass, group);

    if (decision.m > 0) pass.coder.keep_anchor(last_reference_slot(group));
    pass.groups.group_coded(last_reference_slot(group));
    if (s.pass_count == 1) flush_gop_buffer(pass.gop, pass.output);
}

PassOutcome run_first_pass(PassContext& pass) {
    const EncoderSettings& s = pass.settings;
    PassCounters& c = pass.counters;
    const bool one_pass = s.pass_count == 1;
    pass.status.pass_started(one_pass ? PassKind::constant_quantizer : PassKind::first_of_two,
                             s.frame_count);
    pass.preview = PreviewSchedule(s.cq_mode ? PreviewMode::coded : PreviewMode::source);

    start_pass_counters(c, 1, s.start_frame, s.frame_count);
    c.last_cpu_time = pass.cpu_seconds();
    pass.groups.prepare();
    GroupCoding coding;
    coding.quant.fill(s.cq_quant);  // every picture type alike

    while (c.frames_remaining > 0) {
        const GroupDecision decision = pass.groups.next_group();
        if (decision.n <= 0) break;  // the source has no frame left
        if (c.gop_number >= kMaxGroups) {
            throw WriteError("the encode needs more than 128000 groups of pictures");
        }
        measure_group_cycle(pass, decision.n);

        const GroupStructure group = build_group_structure(decision.closed, decision.m, decision.n);
        ++c.gop_number;
        pass.tables.group_length[c.gop_number] = decision.n;
        if (pass.statistics != nullptr) write_group_head(*pass.statistics, group, *pass.analysis);
        if (!code_group(pass, group, coding)) return PassOutcome::terminated;
        pass.tables.first_pass_bytes[c.gop_number] = c.group_bytes;
        if (pass.statistics != nullptr) write_group_bytes(*pass.statistics, c.group_bytes);
        // Short jobs that fell back to one pass show no bitrates.
        finish_group(pass, group, decision, one_pass && s.cq_mode);
    }
    if (one_pass) finish_output(pass.gop, pass.output, s.write_sequence_end);
    return PassOutcome::finished;
}

}  // namespace vomex
