#include "passes/second_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "config/display_cadence.h"
#include "passes/constant_quantizer.h"
#include "passes/group_cycle.h"
#include "passes/pass_status.h"
#include "passes/rate_control.h"
#include "passes/type_split.h"

namespace vomex {
namespace {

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
    GroupMatrices matrices = GroupMatrices::stream;
    // The flat matrix came from the group before, not from this one's floor.
    bool flat_from_previous = false;
    // The miss of the stream matrices' coding that made the group try the
    // flat one, and whether the flat one's first coding has been measured.
    std::optional<float> stream_miss;
    bool flat_measured = false;
};

// How far under its target a -hq group at the quantizer floor may come out
// before it takes the flat non-intra matrix: the rate's own tolerance.
constexpr float kFloorMatrixMiss = 0.01f;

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

// Pass 2's rate control over the group loop: a GOP quantizer from the
// quantizer estimate and the GOP's target, codings again until the size is
// near the target and the limits are kept, and the estimate corrected by
// each accepted GOP.
class SecondPassRules final : public GroupRules {
  public:
    SecondPassRules(PassContext& pass, const BitAllocation& allocation, VbvModel& vbv)
        : pass_(pass),
          allocation_(allocation),
          vbv_(vbv),
          params_(retry_parameters(pass.settings.search_level, pass.settings.bitrate_class)),
          derived_factors_(derived_type_factors(pass.tables.first_pass_type_sizes)) {}

    void started(const GroupStructure& group) override {
        const EncoderSettings& s = pass_.settings;
        const PassCounters& c = pass_.counters;
        g_ = c.gop_number;
        target_ =
            spread_target(allocation_.target[g_], rc_.written_bytes, allocation_.cumulative[g_ - 1],
                          allocation_.cumulative[allocation_.group_count]);
        gop_ = GopControl{};
        gop_.final_frame = rc_.final_quant_kept;
        const double periods = display_periods(s.pulldown, c.pictures_coded, group.n);
        gop_.q_g =
            gop_quantizer(rc_, {g_, periods, s.frame_rate, pass_.tables.first_pass_bytes[g_],
                                target_, allocation_.cumulative[g_ - 1], s.bitrate, s.max_bitrate,
                                s.mb_count, c.frames_remaining, s.quality_tools});
        gop_.factors = s.quality_tools ? derived_factors_ : type_factors(s.bitrate_class, rc_.code);
        fit_ = MaximumFit{};
        response_ = SizeResponse{};
        size_retries_ = 0;
        // Content that kept the floor with the flat matrix mostly keeps it:
        // the group starts there rather than be coded twice.
        gop_.flat_from_previous = previous_at_floor_flat_;
        gop_.matrices =
            previous_at_floor_flat_ ? GroupMatrices::flat_non_intra : GroupMatrices::stream;
    }

    void choose(const GroupStructure& group, GroupCoding& coding) override {
        choose_quantizers(pass_, rc_, gop_, group, coding);
        // A group that would start with the flat matrix but is not at the
        // floor starts with the stream's.
        if (gop_.flat_from_previous && !at_floor(group, coding)) {
            gop_.matrices = GroupMatrices::stream;
        }
        gop_.flat_from_previous = false;
        coding.matrices = gop_.matrices;
    }

    bool recode(const GroupStructure& group, const GroupCoding& coding) override {
        if (gop_.final_frame) return false;
        if (floor_matrix_wanted(group, coding) || flat_matrix_refused(coding)) {
            gop_.matrices = gop_.matrices == GroupMatrices::stream ? GroupMatrices::flat_non_intra
                                                                   : GroupMatrices::stream;
            // Sizes measured with the other matrix say nothing of this one.
            response_ = SizeResponse{};
            fit_ = MaximumFit{};
            return true;
        }
        if (size_retry_wanted(group, coding)) {
            ++size_retries_;
            // A new q_g leaves the factors the fit bracketed behind.
            fit_ = MaximumFit{};
            return true;
        }
        size_retries_ = 0;
        // The limits change the factors: the next size retry measures
        // afresh, but a crossing of the target stays crossed.
        response_.known = false;
        return limits_recode(group, coding);
    }

    void accepted(const GroupStructure& group, const GroupCoding& coding) override {
        const EncoderSettings& s = pass_.settings;
        const std::int64_t bytes = gop_bytes_of_bits(pass_.counters.group_bits);
        // The GOP's pass-2 size replaces its pass-1 size.
        pass_.tables.first_pass_bytes[g_] = static_cast<std::int32_t>(
            std::min<std::int64_t>(bytes, std::numeric_limits<std::int32_t>::max()));
        accept_gop(rc_, bytes, quantizer_sum(coding, group.n), pass_.counters.frames_remaining,
                   s.last_frame_intra, s.frame_count);
        // The curve's estimate is of the stream's matrices.
        const bool flat = coding.matrices == GroupMatrices::flat_non_intra;
        if (!gop_.final_frame && !gop_.held_by_limits && !is_short(group) && !flat) {
            learn_estimate_correction(rc_, bytes, target_, allocation_.cumulative[g_]);
        }
        previous_at_floor_flat_ = flat && at_floor(group, coding);
    }

  private:
    // A group of a picture or two, as a cut close after another leaves: its
    // size is mostly its I-picture's, which the curve of whole groups
    // misjudges. Coded again to its size it would take a quantizer far from
    // its neighbours' and, through v, push the groups after it off theirs;
    // coded at its GOP quantizer, its miss is small and the deviation of the
    // groups after it takes it back.
    static bool is_short(const GroupStructure& group) { return group.n <= kShortGroupPictures; }

    bool at_floor(const GroupStructure& group, const GroupCoding& coding) const {
        const auto floor = static_cast<float>(pass_.settings.quant_min);
        return std::all_of(coding.quant.begin(), coding.quant.begin() + group.n,
                           [floor](float q) { return q <= floor; });
    }

    // -hq: a group whose quantizers all sit at the floor and that still came
    // out under its target (by more than kFloorMatrixMiss) could use more
    // bits than the stream's non-intra matrix lets it take: it is coded again
    // with the flat one. The size retries then bring it to its target from
    // there.
    bool floor_matrix_wanted(const GroupStructure& group, const GroupCoding& coding) {
        if (!pass_.settings.quality_tools || coding.matrices != GroupMatrices::stream ||
            gop_.stream_miss.has_value()) {
            return false;
        }
        const float rel = relative_miss(gop_bytes_of_bits(pass_.counters.group_bits), target_);
        if (rel >= -kFloorMatrixMiss || !at_floor(group, coding)) return false;
        gop_.stream_miss = rel;
        return true;
    }

    // The first coding with the flat matrix, after the stream's: kept only
    // when it misses the target by no more than the stream's coding did.
    bool flat_matrix_refused(const GroupCoding& coding) {
        if (coding.matrices != GroupMatrices::flat_non_intra || !gop_.stream_miss ||
            gop_.flat_measured) {
            return false;
        }
        gop_.flat_measured = true;
        const float rel = relative_miss(gop_bytes_of_bits(pass_.counters.group_bits), target_);
        return std::abs(rel) > std::abs(*gop_.stream_miss);
    }

    // The size rules: true (q_g moved) when the GOP is to be coded again for
    // its size, or, as the last GOP, for the size of the whole stream.
    bool size_retry_wanted(const GroupStructure& group, const GroupCoding& coding) {
        const std::int64_t bytes = gop_bytes_of_bits(pass_.counters.group_bits);
        const float rel = relative_miss(bytes, target_);
        const bool cannot_grow =
            rel < 0.0f && decides_by_distortion_alone(coding.lambda_scale.data(), group.n);
        if (!cannot_grow && !is_short(group) &&
            (pass_.settings.quality_tools
                 ? measured_size_retry(rc_, gop_.q_g, rel, g_, size_retries_, params_, response_)
                 : size_retry(rc_, gop_.q_g, rel, g_, size_retries_, params_))) {
            return true;
        }
        return g_ == allocation_.group_count &&
               last_gop_retry(gop_.q_g, rc_.written_bytes + bytes, allocation_.cumulative[g_],
                              size_retries_, params_);
    }

    // The maximum bitrate and the VBV window, then the fit toward the maximum.
    bool limits_recode(const GroupStructure& group, const GroupCoding& coding) {
        const int quant_min = pass_.settings.quant_min;
        const bool recode = breaks_limits(
            pass_, group, coding, vbv_, gop_.additions,
            [&](int steps) { raise_over_maximum(fit_, gop_.factors, gop_.q_g, steps, quant_min); });
        gop_.held_by_limits = gop_.held_by_limits || recode;
        return recode || moved_toward_maximum(pass_, coding, group.n, target_, fit_, gop_);
    }

    PassContext& pass_;
    const BitAllocation& allocation_;
    VbvModel& vbv_;
    const RetryParameters params_;
    const TypeFactors derived_factors_;
    RateControlState rc_;
    // The GOP being coded: its number, target and rate-control quantities.
    int g_ = 0;
    std::int64_t target_ = 0;
    GopControl gop_;
    MaximumFit fit_;
    SizeResponse response_;
    int size_retries_ = 0;
    // The last accepted group kept the floor with the flat non-intra matrix.
    bool previous_at_floor_flat_ = false;
};

}  // namespace

PassOutcome run_second_pass(PassContext& pass, const BitAllocation& allocation, VbvModel& vbv) {
    start_pass(pass, PassKind::second_of_two, PassIdentity::second, PreviewMode::coded);
    reset_vbv(vbv, buffer_timing(pass.settings));
    pass.groups.prepare();
    SecondPassRules rules(pass, allocation, vbv);
    const PassOutcome outcome = run_group_loop(pass, rules, GroupLoopOptions{true, &vbv});
    if (outcome == PassOutcome::finished) {
        pass.status.pass_finished(pass_number(PassIdentity::second),
                                  static_cast<int>(std::lround(pass.counters.pass_time)));
    }
    return outcome;
}

}  // namespace vomex
