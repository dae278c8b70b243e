#include "passes/group_cycle.h"

#include <algorithm>

#include "coding/output_file.h"
#include "coding/stream_headers.h"
#include "config/display_cadence.h"
#include "passes/pass_status.h"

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

void start_pass(PassContext& pass, PassKind kind, int number, PreviewMode preview) {
    const EncoderSettings& s = pass.settings;
    pass.status.pass_started(kind, s.frame_count);
    pass.preview = PreviewSchedule(preview);
    start_pass_counters(pass.counters, number, s.start_frame, s.frame_count);
    pass.counters.last_group_time = pass.elapsed_seconds();
    if (pass.progress != nullptr)
        pass.progress->meter.start_pass(number, pass.counters.last_group_time);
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
            const bool writes_stream = pass.settings.pass_count == 1 || c.current_pass == 2;
            write_progress_block(p.output_fd, p.output_name,
                                 ProgressBlock{report.pictures_coded, c.current_pass, f.recent_fps,
                                               report.bitrates ? report.bitrates->average_kbps : -1,
                                               writes_stream ? c.total_bits / 8 : 0,
                                               now - p.encode_start, f.job_seconds_left, false});
        }
    }
    pass.status.group_finished(report);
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
        throw WriteError("the encode needs more than 128000 groups of pictures");
    }
    count_new_group(pass, decision.n);
    return DecidedGroup{decision, build_group_structure(decision.closed, decision.m, decision.n)};
}

double coded_group_periods(const PassContext& pass, int n) {
    return display_periods(pass.settings.pulldown, pass.counters.pictures_coded - n, n);
}

bool same_quantizers(const GroupCoding& a, const GroupCoding& b, int n) {
    return std::equal(a.quant.begin(), a.quant.begin() + n, b.quant.begin()) &&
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
    pass.coder.begin_group(group, c.pictures_coded);
    c.group_bits = 0;
    reset_gop_buffer(pass.gop);
    write_sequence_headers(pass.gop, pass.settings,
                           GopHeaderFields{c.pictures_coded, c.gop_number, group.closed});
    coding.header_bits = pass.gop.gop_bits_total;
    for (int k = 0; k < group.n; ++k) {
        if (!pass.gate.pass()) return false;
        const GroupPicture& picture = group.coded(k);
        const std::int32_t bits_before = pass.gop.gop_bits_total;
        pass.coder.encode_picture(picture, coding.quant[k], coding.lambda_scale[k]);
        coding.bits[k] = pass.gop.gop_bits_total - bits_before;
        ++c.pictures_coded;
        c.quant_sum += coding.quant[k];
        count_picture_type(c, picture.type);
        ++c.current_frame;
        --c.frames_remaining;
    }
    // A stop while the last picture was coded leaves it unfinished.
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

void finish_group(PassContext& pass, const GroupStructure& group, const GroupDecision& decision,
                  bool show_bitrates, const VbvModel* vbv) {
    PassCounters& c = pass.counters;
    const EncoderSettings& s = pass.settings;
    if (decision.source_ended) {
        // A stream ended early: the range ends with this group.
        c.frame_count -= c.frames_remaining;
        c.frames_remaining = 0;
    }
    count_group_bits(c, s.frame_rate, coded_group_periods(pass, decision.n));
    report_group(pass, group_report(c, decision, {show_bitrates, s.frame_rate, vbv}));
    offer_preview(pass, group);

    if (decision.m > 0) pass.coder.keep_anchor(last_reference_slot(group));
    pass.groups.group_coded(last_reference_slot(group));
    if (s.pass_count == 1) flush_gop_buffer(pass.gop, pass.output);
}

}  // namespace vomex
