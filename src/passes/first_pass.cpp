#include "passes/first_pass.h"

#include "coding/output_file.h"
#include "coding/stream_headers.h"
#include "passes/group_structure.h"
#include "passes/pass_status.h"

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

// Display position of the group's last reference picture (I or P).
int last_reference_slot(const GroupStructure& group) {
    for (int d = group.n - 1; d >= 0; --d) {
        if (group.pictures[d].type != kPictureB) return group.pictures[d].slot();
    }
    return group.pictures[0].slot();
}

}  // namespace

PassOutcome run_first_pass(PassContext& pass) {
    const EncoderSettings& s = pass.settings;
    PassCounters& c = pass.counters;
    const bool one_pass = s.pass_count == 1;
    pass.status.set_text(control::kPassText, one_pass ? "CQ, one pass" : "pass 1");
    pass.status.set_text(control::kStatisticsTitle, " encoding statistics pass 1");
    pass.status.set_text(control::kFramesToEncode, std::to_string(s.frame_count) + "  frames");

    start_pass_counters(c, 1, s.start_frame, s.frame_count);
    c.last_cpu_time = pass.cpu_seconds();
    pass.groups.prepare();
    const float quant = s.cq_quant;

    while (c.frames_remaining > 0) {
        const GroupDecision decision = pass.groups.next_group();
        if (decision.n <= 0) break;  // the source has no frame left
        if (c.gop_number >= kMaxGroups) {
            throw WriteError("the encode needs more than 128000 groups of pictures");
        }

        const float now = pass.cpu_seconds();
        const float dt = now - c.last_cpu_time;
        c.last_cpu_time = now;
        c.pass_cpu_time += dt;
        c.current_speed = group_speed(decision.n, dt);
        c.time_left = estimated_time_left(c.frame_count, c.pictures_coded, c.frames_remaining,
                                          c.pass_cpu_time);

        const GroupStructure group = build_group_structure(decision.closed, decision.m, decision.n);
        pass.coder.begin_group(group);
        ++c.gop_number;
        pass.tables.group_length[c.gop_number] = decision.n;
        c.group_bytes = 0;
        c.group_bits = 0;

        reset_gop_buffer(pass.gop);
        write_sequence_headers(pass.gop, s,
                               GopHeaderFields{c.pictures_coded, c.gop_number, decision.closed});
        for (int k = 0; k < decision.n; ++k) {
            if (!pass.gate.pass()) return PassOutcome::terminated;
            const GroupPicture& picture = group.coded(k);
            const std::int32_t before = pass.gop.gop_byte_count;
            pass.coder.encode_picture(picture, quant);
            c.group_bytes += pass.gop.gop_byte_count - before;
            ++c.pictures_coded;
            count_picture_type(c, picture.type);
            ++c.current_frame;
            --c.frames_remaining;
        }
        pass.tables.first_pass_bytes[c.gop_number] = c.group_bytes;
        c.group_bits = pass.gop.gop_bits_total;
        if (decision.source_ended) {
            // A stream ended early: the range ends with this group.
            c.frame_count -= c.frames_remaining;
            c.frames_remaining = 0;
        }
        count_group_bits(c, s.frame_rate, decision.n);
        show_group_status(pass.status, c, decision, {one_pass, s.frame_rate});

        if (decision.m > 0) pass.coder.keep_anchor(last_reference_slot(group));
        pass.groups.group_coded(last_reference_slot(group));
        if (one_pass) flush_gop_buffer(pass.gop, pass.output);
    }
    if (one_pass) finish_output(pass.gop, pass.output, s.write_sequence_end);
    return PassOutcome::finished;
}

}  // namespace vomex
