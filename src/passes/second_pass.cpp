#include "passes/second_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "coding/output_file.h"
#include "config/display_cadence.h"
#include "config/frame_error_text.h"
#include "passes/constant_quantizer.h"
#include "passes/pass_status.h"
#include "passes/picture_stats.h"
#include "passes/rate_control.h"
#include "passes/type_split.h"

namespace vomex {
namespace {

// Puts the first-pass decisions back before every coding of the group: the
// row activities before the coder takes them over, the picture decisions
// after it has cleared its per-picture counters (force_intra among them).
class DecisionRestoringCoder final : public PictureCoder {
  public:
    DecisionRestoringCoder(PictureCoder& inner, SecondPassLinks& links)
        : inner_(inner), links_(links) {}

    void begin_group(const GroupStructure& group, std::int64_t first_display) override {
        restore_row_activities(links_.group, links_.analysis);
        inner_.begin_group(group, first_display);
        restore_group_decisions(links_.group, links_.records);
    }
    void encode_picture(const GroupPicture& picture, float quant, float lambda_scale) override {
        inner_.encode_picture(picture, quant, lambda_scale);
    }
    void keep_anchor(int slot) override { inner_.keep_anchor(slot); }
    void undo_group(int pictures) override { inner_.undo_group(pictures); }
    std::optional<ConstFramePlanes> picture_planes(int slot, PreviewMode mode) const override {
        return inner_.picture_planes(slot, mode);
    }

  private:
    PictureCoder& inner_;
    SecondPassLinks& links_;
};

void report_read_error(PassContext& pass, SecondPassLinks& links, int frame_number) {
    pass.status.status_message(frame_error_status_text(2, pass.settings.input_kind, frame_number));
    if (links.read_failed) links.read_failed(frame_number);
}

// Display position d of the group comes from source frame current frame + d.
// A frame the source fails to deliver is reported and its slot coded as it is.
void read_group_frames(PassContext& pass, SecondPassLinks& links, int n) {
    for (int d = 0; d < n; ++d) {
        // Once a quit is under way the source must not be called.
        if (links.source_reading_enabled.load() == 0) return;
        const int frame_number = pass.counters.current_frame + d;
        const FramePlanes p = links.frames.planes(group_slot_of_display(d));
        if (links.source.get_frame(frame_number, p.y, p.u, p.v) != kStatusOk) {
            report_read_error(pass, links, frame_number);
        }
    }
}

// The next group's leading B-pictures and first P-picture refer to the last
// reference picture: its source planes and activities go to the anchor slot,
// as its reconstruction does.
void keep_anchor_frame(const EncoderSettings& s, SecondPassLinks& links, int slot) {
    if (slot == kAnchorSlot) return;
    const ConstFramePlanes from = std::as_const(links.frames).planes(slot);
    const FramePlanes to = links.frames.planes(kAnchorSlot);
    std::copy_n(from.y, s.luma_size, to.y);
    std::copy_n(from.u, s.chroma_size, to.u);
    std::copy_n(from.v, s.chroma_size, to.v);
    links.analysis.copy_slot(slot, kAnchorSlot);
}

// Reads the next group record and checks it against the pass so far.
const GroupStructure& read_next_group(const PassContext& pass, SecondPassLinks& links) {
    const PassCounters& c = pass.counters;
    if (c.gop_number >= links.allocation.group_count || c.gop_number >= kMaxGroups) {
        throw StatisticsReadError("the first-pass statistics hold fewer frames than the encode");
    }
    if (!read_group_record(links.stats, pass.settings, links.group)) {
        throw StatisticsReadError("the first-pass statistics file cannot be read back");
    }
    const GroupStructure& group = links.group.structure;
    if (group.n > c.frames_remaining) {
        throw StatisticsReadError("the first-pass statistics hold more frames than the encode");
    }
    return group;
}

// The rate-control quantities of the GOP being coded.
struct GopControl {
    float q_g = 0.0f;
    TypeFactors factors;
    QuantAdditions additions{};
    // The last GOP of a single frame when the last frame is to be intra: its
    // I-picture takes the kept mean quantizer and is accepted as coded.
    bool final_frame = false;
    // Set when the maximum bitrate or the VBV window raised a quantizer: the
    // GOP's size then says nothing about the quantizer estimate.
    bool held_by_limits = false;
};

// Fills the picture quantizers of one coding and, under -hq, their lambda
// scales.
void choose_quantizers(const PassContext& pass, const RateControlState& rc, const GopControl& gop,
                       const GroupStructure& group, GroupCoding& coding) {
    const EncoderSettings& s = pass.settings;
    for (int k = 0; k < group.n; ++k) {
        const PictureType type = group.coded(k).type;
        if (gop.final_frame && type == PictureType::I) {
            // The kept mean says nothing of a wish below the floor.
            coding.quant[k] = rc.final_quant;
            coding.lambda_scale[k] = 1.0f;
            continue;
        }
        const float addition = gop.additions[k];
        coding.quant[k] =
            picture_quantizer(gop.q_g, gop.factors, type, addition, s.quant_min, s.quant_max);
        coding.lambda_scale[k] =
            s.quality_tools
                ? picture_lambda_scale(wanted_quantizer(gop.q_g, gop.factors, type, addition),
                                       s.quant_min)
                : 1.0f;
    }
}

// After a coding of n pictures kept every limit: true, with the GOP's
// factors moved, when the maximum fit wants it coded closer to the maximum.
bool moved_toward_maximum(const PassContext& pass, const GroupCoding& coding, int n,
                          std::int64_t target, MaximumFit& fit, GopControl& gop) {
    const EncoderSettings& s = pass.settings;
    if (s.max_bitrate <= 0) return false;
    const double periods = coded_group_periods(pass, n);
    const double max_rate = s.max_bitrate;
    const bool aims_at_maximum =
        static_cast<double>(group_rate(target, periods, s.frame_rate)) >=
            max_rate * (1.0 - kMaximumFitMargin) &&
        std::any_of(coding.quant.begin(), coding.quant.begin() + n,
                    [&](float q) { return q > static_cast<float>(s.quant_min); });
    const double rate_ratio =
        group_bitrate(pass.counters.group_bits, s.frame_rate, periods) / max_rate;
    const std::optional<TypeFactors> closer =
        factors_under_maximum(fit, gop.factors, rate_ratio, aims_at_maximum);
    if (!closer) return false;
    gop.factors = *closer;
    // The GOP's size now says nothing about q_g.
    gop.held_by_limits = true;
    return true;
}

float quantizer_sum(const GroupCoding& coding, int n) {
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) sum += coding.quant[k];
    return sum;
}

PassOutcome run_groups(PassContext& pass, SecondPassLinks& links) {
    const EncoderSettings& s = pass.settings;
    PassCounters& c = pass.counters;
    VbvModel& vbv = links.vbv;
    const BitAllocation& allocation = links.allocation;
    const RetryParameters params = retry_parameters(s.search_level, s.bitrate_class);
    RateControlState rc;
    GroupCoding coding;
    const TypeFactors derived_factors = derived_type_factors(pass.tables.first_pass_type_sizes);

    while (c.frames_remaining > 0) {
        const GroupStructure& group = read_next_group(pass, links);
        const int n = group.n;
        count_new_group(pass, n);
        read_group_frames(pass, links, n);

        const int g = c.gop_number;
        const std::int64_t target =
            spread_target(allocation.target[g], rc.written_bytes, allocation.cumulative[g - 1],
                          allocation.cumulative[allocation.group_count]);
        GopControl gop;
        gop.final_frame = rc.final_quant_kept;
        const double periods = display_periods(s.pulldown, c.pictures_coded, n);
        gop.q_g = gop_quantizer(rc, {g, periods, s.frame_rate, pass.tables.first_pass_bytes[g],
                                     target, allocation.cumulative[g - 1], s.bitrate, s.max_bitrate,
                                     s.mb_count, c.frames_remaining, s.quality_tools});
        gop.factors = s.quality_tools ? derived_factors : type_factors(s.bitrate_class, rc.code);
        MaximumFit fit;
        SizeResponse response;
        int size_retries = 0;
        std::int64_t bytes = 0;
        const bool accepted = code_until_accepted(
            pass, group, coding, vbv,
            [&](GroupCoding& coding) { choose_quantizers(pass, rc, gop, group, coding); },
            [&](const GroupCoding& coding) {
                bytes = gop_bytes_of_bits(c.group_bits);
                if (gop.final_frame) return false;
                // A new q_g leaves the factors the fit bracketed behind.
                const float rel = relative_miss(bytes, target);
                const bool cannot_grow =
                    rel < 0.0f && decides_by_distortion_alone(coding.lambda_scale.data(), n);
                if (!cannot_grow &&
                    (s.quality_tools
                         ? measured_size_retry(rc, gop.q_g, rel, g, size_retries, params, response)
                         : size_retry(rc, gop.q_g, rel, g, size_retries, params))) {
                    ++size_retries;
                    fit = MaximumFit{};
                    return true;
                }
                if (g == allocation.group_count &&
                    last_gop_retry(gop.q_g, rc.written_bytes + bytes, allocation.cumulative[g],
                                   size_retries, params)) {
                    ++size_retries;
                    fit = MaximumFit{};
                    return true;
                }
                size_retries = 0;
                // The limits change the factors: the next size retry measures
                // afresh, but a crossing of the target stays crossed.
                response.known = false;
                const bool recode =
                    breaks_limits(pass, group, coding, vbv, gop.additions, [&](int steps) {
                        raise_over_maximum(fit, gop.factors, gop.q_g, steps, s.quant_min);
                    });
                gop.held_by_limits = gop.held_by_limits || recode;
                return recode || moved_toward_maximum(pass, coding, n, target, fit, gop);
            });
        if (!accepted) return PassOutcome::terminated;

        // Accepted: the GOP's pass-2 size replaces its pass-1 size.
        pass.tables.first_pass_bytes[g] = static_cast<std::int32_t>(
            std::min<std::int64_t>(bytes, std::numeric_limits<std::int32_t>::max()));
        accept_gop(rc, bytes, quantizer_sum(coding, n), c.frames_remaining, s.last_frame_intra,
                   s.frame_count);
        if (!gop.final_frame && !gop.held_by_limits) {
            learn_estimate_correction(rc, bytes, target, allocation.cumulative[g]);
        }
        count_group_bits(c, s.frame_rate, coded_group_periods(pass, n));
        if (pass.picture_stats != nullptr) {
            record_group_pictures(pass, *pass.picture_stats, group, coding);
        }
        report_group(pass, group_report(c, GroupDecision{n, group.m, group.closed, false},
                                        {true, s.frame_rate, &vbv}));
        offer_preview(pass, group);
        flush_gop_buffer(pass.gop, pass.output);
        if (group.m > 0) {
            const int slot = last_reference_slot(group);
            pass.coder.keep_anchor(slot);
            keep_anchor_frame(s, links, slot);
        }
    }
    finish_output(pass.gop, pass.output, s.write_sequence_end);
    return PassOutcome::finished;
}

}  // namespace

PassOutcome run_second_pass(PassContext& outer, SecondPassLinks& links) {
    const EncoderSettings& s = outer.settings;
    DecisionRestoringCoder coder(outer.coder, links);
    PassContext pass{s,
                     outer.gop,
                     outer.output,
                     coder,
                     outer.groups,
                     outer.status,
                     outer.gate,
                     outer.elapsed_seconds,
                     outer.tables};
    pass.progress = outer.progress;
    pass.picture_stats = outer.picture_stats;
    PassCounters& c = pass.counters;

    start_pass(pass, PassKind::second_of_two, 2, PreviewMode::coded);
    links.frames.set_picture_size(s.width, s.height);
    links.analysis.set_picture_size(s.width, s.height);
    reset_vbv(links.vbv, buffer_timing(s));
    // Statistics that pass 1 never wrote must not steer an encode.
    if (!open_statistics_for_reading(links.stats)) {
        throw StatisticsReadError("the first-pass statistics file cannot be read back");
    }

    const PassOutcome outcome = run_groups(pass, links);
    outer.counters = c;
    if (outcome == PassOutcome::finished) {
        pass.status.pass_finished(2, static_cast<int>(std::lround(c.pass_time)));
    }
    return outcome;
}

}  // namespace vomex
