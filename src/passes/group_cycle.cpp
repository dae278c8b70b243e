#include "passes/group_cycle.h"

#include <algorithm>

#include "coding/stream_end.h"
#include "coding/stream_headers.h"
#include "config/display_cadence.h"
#include "config/matrix_tables.h"
#include "io/output_file.h"
#include "passes/pass_status.h"
#include "passes/picture_stats.h"

namespace vomex {
namespace {

void count_picture_type(PassCounters& counters, PictureType type) {
    if (type == PictureType::I)
        ++counters.i_count;
    else if (type == PictureType::P)
        ++counters.p_count;
    else
        ++counters.b_count;
}

}  // namespace

int last_reference_slot(const GroupStructure& group) {
    for (int d = group.n - 1; d >= 0; --d) {
        if (group.pictures[d].type != PictureType::B) return group.pictures[d].slot();
    }
    return group.pictures[0].slot();
}

void start_pass(PassContext& pass, PassKind kind, PassIdentity identity, PreviewMode preview) {
    const EncoderSettings& s = pass.settings;
    pass.status.pass_started(kind, s.frame_count);
    pass.preview = PreviewSchedule(preview);
    start_pass_counters(pass.counters, identity, s.start_frame, s.frame_count);
    pass.counters.last_group_time = pass.elapsed_seconds();
    if (pass.progress != nullptr)
        pass.progress->meter.start_pass(identity, pass.counters.last_group_time);
}

void report_group(PassContext& pass, GroupReport report) {
    if (pass.progress != nullptr) {
        JobProgress& p = *pass.progress;
        const PassCounters& c = pass.counters;
        const float now = pass.elapsed_seconds();
        const ProgressFigures f =
            p.meter.group_done(now, report.pictures_coded, c.frames_remaining == 0);
        report.recent_fps = f.recent_fps;
        report.job_time_left_seconds = f.job_seconds_left;
        report.progress_due = f.due;
        if (f.due) {
            // Only the pass that writes the stream has its bytes.
            write_progress_block(
                p.output_fd, p.output_name,
                ProgressBlock{report.pictures_coded, pass_number(c.current_pass), f.recent_fps,
                              report.bitrates ? report.bitrates->average_kbps : -1,
                              writes_stream(pass) ? c.total_bits / 8 : 0, now - p.encode_start,
                              f.job_seconds_left, false});
        }
    }
    pass.status.group_finished(report);
}

bool writes_stream(const PassContext& pass) {
    return pass.settings.pass_count == 1 || pass.counters.current_pass == PassIdentity::second;
}

void count_new_group(PassContext& pass, int n) {
    PassCounters& c = pass.counters;
    const float now = pass.elapsed_seconds();
    const float dt = now - c.last_group_time;
    c.last_group_time = now;
    c.pass_time += dt;
    c.current_speed = group_speed(n, dt);
    c.time_left =
        estimated_time_left(c.frame_count, c.pictures_coded, c.frames_remaining, c.pass_time);
    ++c.gop_number;
    pass.tables.group_length[c.gop_number] = n;
}

std::optional<DecidedGroup> next_decided_group(PassContext& pass) {
    const GroupDecision decision = pass.groups.next_group();
    if (decision.n <= 0) return std::nullopt;
    if (pass.counters.gop_number >= kMaxGroups) {
        throw write_failure("the encode needs more than 128000 groups of pictures");
    }
    count_new_group(pass, decision.n);
    return DecidedGroup{decision, pass.groups.structure(decision)};
}

double coded_group_periods(const PassContext& pass, int n) {
    return display_periods(pass.settings.pulldown, pass.counters.pictures_coded - n, n);
}

bool same_quantizers(const GroupCoding& a, const GroupCoding& b, int n) {
    return a.matrices == b.matrices &&
           std::equal(a.quant.begin(), a.quant.begin() + n, b.quant.begin()) &&
           std::equal(a.lambda_scale.begin(), a.lambda_scale.begin() + n, b.lambda_scale.begin());
}

LastQuantizers last_quantizers(const GroupStructure& group, const GroupCoding& coding) {
    LastQuantizers last{};
    for (int k = 0; k < group.n; ++k) {
        last[type_index(group.coded(k).type)] = coding.quant[k];
    }
    return last;
}

bool code_group(PassContext& pass, const GroupStructure& group, GroupCoding& coding) {
    PassCounters& c = pass.counters;
    pass.coder.begin_group(group, c.pictures_coded, pass.groups.recorded_pictures());
    c.group_bits = 0;
    reset_gop_buffer(pass.gop);
    const bool flat = coding.matrices == GroupMatrices::flat_non_intra;
    write_sequence_headers(pass.gop, pass.settings,
                           GopHeaderFields{c.pictures_coded, c.gop_number, group.closed,
                                           flat ? &kFlatNonIntraMatrix : nullptr});
    coding.header_bits = pass.gop.gop_bits_total;
    if (!pass.coder.encode_group(group, coding, pass.gop, pass.gate)) return false;
    for (int k = 0; k < group.n; ++k) {
        ++c.pictures_coded;
        c.quant_sum += coding.quant[k];
        count_picture_type(c, group.coded(k).type);
        ++c.current_frame;
        --c.frames_remaining;
    }
    // A stop while the pictures were coded leaves the group unfinished.
    if (!pass.gate.pass()) return false;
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

bool code_until_accepted(PassContext& pass, const GroupStructure& group, GroupCoding& coding,
                         GroupRules& rules, VbvModel* vbv) {
    VbvAnchors anchors{};
    if (vbv != nullptr) {
        anchors = save_vbv_anchors(*vbv);
        begin_vbv_group(*vbv);
    }
    const PassCounters before = pass.counters;
    rules.choose(group, coding);
    if (!code_group(pass, group, coding)) return false;
    while (rules.recode(group, coding)) {
        if (vbv != nullptr) restore_vbv_anchors(*vbv, anchors);
        const GroupCoding coded = coding;
        rules.choose(group, coding);
        if (same_quantizers(coding, coded, group.n)) continue;
        pass.counters = before;
        pass.coder.undo_group(group.n);
        if (!code_group(pass, group, coding)) return false;
    }
    return true;
}

PassOutcome run_group_loop(PassContext& pass, GroupRules& rules, const GroupLoopOptions& options) {
    GroupCoding coding;
    while (pass.counters.frames_remaining > 0) {
        const std::optional<DecidedGroup> next = next_decided_group(pass);
        if (!next) break;  // the source has no frame left
        const GroupStructure& group = next->structure;
        rules.started(group);
        if (!code_until_accepted(pass, group, coding, rules, options.vbv)) {
            return PassOutcome::terminated;
        }
        rules.accepted(group, coding);
        if (pass.picture_stats != nullptr) {
            record_group_pictures(pass, *pass.picture_stats, group, coding);
        }
        finish_group(pass, group, next->decision, options);
    }
    if (writes_stream(pass)) {
        finish_output(pass.gop, pass.output, pass.settings.write_sequence_end);
    }
    return PassOutcome::finished;
}

void finish_group(PassContext& pass, const GroupStructure& group, const GroupDecision& decision,
                  const GroupLoopOptions& options) {
    PassCounters& c = pass.counters;
    const EncoderSettings& s = pass.settings;
    if (decision.source_ended) {
        // A stream ended early: the range ends with this group.
        c.frame_count -= c.frames_remaining;
        c.frames_remaining = 0;
    }
    count_group_bits(c, s.frame_rate, coded_group_periods(pass, decision.n));
    report_group(pass,
                 group_report(c, decision, {options.show_bitrates, s.frame_rate, options.vbv}));
    offer_preview(pass, group);

    if (decision.m > 0) pass.coder.keep_anchor(last_reference_slot(group));
    pass.groups.group_coded(last_reference_slot(group));
    if (writes_stream(pass)) flush_gop_buffer(pass.gop, pass.output);
}

}  // namespace vomex
