#include "passes/rate_control.h"

#include <algorithm>
#include <cmath>

#include "passes/group_structure.h"

namespace vomex {
namespace {

constexpr int kDeviationBands = 10;
constexpr std::array<std::int64_t, kDeviationBands> kDeviationThresholds = {64, 48, 32, 24, 16,
                                                                            12, 8,  6,  4,  2};
constexpr std::array<float, kDeviationBands> kOverFactors = {1.3f,   1.25f, 1.2f,   1.175f, 1.15f,
                                                             1.125f, 1.1f,  1.075f, 1.05f,  1.025f};
constexpr std::array<float, kDeviationBands> kUnderFactors = {
    0.75f, 0.775f, 0.8f, 0.825f, 0.85f, 0.875f, 0.9f, 0.925f, 0.95f, 0.975f};
constexpr std::array<int, kDeviationBands> kBandCodes = {5, 4, 4, 3, 3, 2, 2, 1, 1, 0};

// f_B of bitrate classes 4 ... 6 by deviation code -5 ... -1; 1.4 from 0 on.
constexpr std::array<float, 5> kLowClassBFactors = {1.3f, 1.325f, 1.35f, 1.375f, 1.39f};

constexpr int kFirstGopMaxRetries = 10;

// Spread factor limits: no GOP's target more than halved or doubled.
constexpr double kMinSpread = 0.5;
constexpr double kMaxSpread = 2.0;
// A cumulative miss above this share of the cumulative target is persistent.
constexpr double kPersistentMiss = 0.01;
// The stream may end at most this share over its total target.
constexpr double kFinalOverrun = 0.01;
// Half of a GOP's miss, in the log: the deviation factor p works on the
// same miss, and the two together must not overshoot.
constexpr double kLearnRate = 0.5;
constexpr float kMinCorrection = 0.25f;
constexpr float kMaxCorrection = 4.0f;
constexpr float kFactorCeiling = 100.0f;

// Bit/s of a GOP of `bytes` bytes shown for n frame periods, truncated.
std::int64_t gop_rate(std::int64_t bytes, double frame_rate, double n) {
    return static_cast<std::int64_t>(static_cast<double>(bytes) * 8.0 * frame_rate / n);
}

TypeFactors geometric_mean(const TypeFactors& a, const TypeFactors& b) {
    return {std::sqrt(a.i * b.i), std::sqrt(a.p * b.p), std::sqrt(a.b * b.b)};
}

bool same_factors(const TypeFactors& a, const TypeFactors& b) {
    return a.i == b.i && a.p == b.p && a.b == b.b;
}

float history_mean(const std::array<float, kHistoryLength>& history) {
    float sum = 0.0f;
    for (const float h : history) sum += h;
    return sum / static_cast<float>(kHistoryLength);
}

}  // namespace

RetryParameters retry_parameters(int search_level, int bitrate_class) {
    // Tolerance columns: bitrate classes 1-2, 3-4, 5-6.
    const int column = bitrate_class <= 2 ? 0 : (bitrate_class <= 4 ? 1 : 2);
    if (search_level <= 1) {
        constexpr std::array<float, 3> tolerance = {0.24f, 0.32f, 0.4f};
        return {2, 4.0f, tolerance[static_cast<std::size_t>(column)]};
    }
    if (search_level >= 4) {
        constexpr std::array<float, 3> tolerance = {0.12f, 0.16f, 0.2f};
        return {8, 1.0f, tolerance[static_cast<std::size_t>(column)]};
    }
    constexpr std::array<float, 3> tolerance = {0.2f, 0.24f, 0.28f};
    return {3, 2.0f, tolerance[static_cast<std::size_t>(column)]};
}

float quantizer_for_ratio(double x) {
    if (x < 0.2) return static_cast<float>(std::min(35.9 - 98.0 * x, 31.0));
    if (x > kCurveEnd) return kFinestCurveQuantizer;
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double x4 = x3 * x;
    const double x5 = x4 * x;
    return static_cast<float>(-0.2516187188 + 2.121815104 / x + 4.253637305 / x2 -
                              2.625477794 / x3 + 0.5941993184 / x4 - 0.04601826627 / x5);
}

float quantizer_for_ratio_below_floor(double x) {
    if (x <= kCurveEnd) return quantizer_for_ratio(x);
    return static_cast<float>(static_cast<double>(kFinestCurveQuantizer) * kCurveEnd / x);
}

std::int64_t deviation_per_macroblock(std::int64_t written_bytes, std::int64_t cumulative_target,
                                      int mb_count) {
    return (written_bytes - cumulative_target) / std::max(mb_count, 1);
}

int deviation_threshold_scale(int frames_remaining) {
    if (frames_remaining < 1500) return 1;
    if (frames_remaining < 3000) return 2;
    return 8;
}

DeviationClass classify_deviation(std::int64_t d, int frames_remaining, float previous_p) {
    const std::int64_t scale = deviation_threshold_scale(frames_remaining);
    for (int band = 0; band < kDeviationBands; ++band) {
        const auto b = static_cast<std::size_t>(band);
        if (d > kDeviationThresholds[b] * scale) return {kOverFactors[b], kBandCodes[b]};
    }
    for (int band = 0; band < kDeviationBands; ++band) {
        const auto b = static_cast<std::size_t>(band);
        if (d < -kDeviationThresholds[b] * scale) return {kUnderFactors[b], -kBandCodes[b]};
    }
    return {previous_p, 0};
}

float max_rate_divisor(std::int32_t bitrate, std::int32_t max_bitrate) {
    if (bitrate <= 0) return 1.0f;
    const auto max = static_cast<float>(max_bitrate);
    if (max / static_cast<float>(bitrate) >= 1.5f) return 1.0f;
    // The term grows without bound as the maximum approaches the average;
    // at equality it is the cap itself.
    if (max_bitrate <= bitrate) return 1.25f;
    const float room = static_cast<float>(max_bitrate - bitrate) * 40.0f;
    return std::min(max / room + 1.0f, 1.25f);
}

float gop_quantizer(RateControlState& state, const GopQuantInputs& in) {
    const std::int64_t a = gop_rate(in.first_pass_bytes, in.frame_rate, in.n);
    const std::int64_t b = gop_rate(in.target_bytes, in.frame_rate, in.n);
    // A GOP that took no bits in pass 1 says nothing about its quantizer: the
    // finest one the curve gives.
    const auto curve = in.below_floor ? quantizer_for_ratio_below_floor : quantizer_for_ratio;
    const float u =
        a > 0 ? curve(static_cast<double>(b) / static_cast<double>(a)) : quantizer_for_ratio(1e9);
    const float w = a > 0 ? curve(static_cast<double>(in.max_bitrate) / static_cast<double>(a))
                          : quantizer_for_ratio(1e9);

    state.code = 0;
    if (in.g <= 1) {
        state.history.fill(1.0f);
        state.history_index = 1;
    } else {
        if (in.g == 2) state.history.fill(state.v);
        const std::int64_t d =
            deviation_per_macroblock(state.written_bytes, in.previous_cumulative, in.mb_count);
        const DeviationClass deviation = classify_deviation(d, in.frames_remaining, state.p);
        state.p = deviation.p;
        state.code = deviation.code;
    }

    const float o = max_rate_divisor(in.bitrate, in.max_bitrate);
    const float q_g = std::max(w / o, u * state.estimate_correction * state.p * state.v);

    if (in.g >= 2) {
        state.history[static_cast<std::size_t>(state.history_index - 1)] = state.p;
        state.history_index = state.history_index == kHistoryLength ? 1 : state.history_index + 1;
        state.v = std::clamp(history_mean(state.history), 0.5f, 2.0f);
        if (state.p > 1.29f && state.v < 1.99f) state.v *= 1.15f;
        if (state.p < 0.76f && state.v > 0.51f) state.v *= 0.85f;
    }
    return q_g;
}

std::int64_t spread_target(std::int64_t target, std::int64_t written_bytes,
                           std::int64_t previous_cumulative, std::int64_t total_target) {
    const std::int64_t planned = total_target - previous_cumulative;
    if (planned <= 0) return target;
    const double left = static_cast<double>(total_target - written_bytes);
    const double factor = std::clamp(left / static_cast<double>(planned), kMinSpread, kMaxSpread);
    return std::llround(static_cast<double>(target) * factor);
}

void learn_estimate_correction(RateControlState& state, std::int64_t gop_bytes,
                               std::int64_t target_bytes, std::int64_t cumulative_target) {
    if (target_bytes <= 0 || cumulative_target <= 0) return;
    const double miss = static_cast<double>(gop_bytes) / static_cast<double>(target_bytes);
    const double deviation = static_cast<double>(state.written_bytes - cumulative_target) /
                             static_cast<double>(cumulative_target);
    const int side = deviation > kPersistentMiss ? 1 : (deviation < -kPersistentMiss ? -1 : 0);
    const bool persists = side != 0 && side == state.last_miss_side;
    state.last_miss_side = side;
    if (!persists) return;
    state.estimate_correction =
        std::clamp(state.estimate_correction * static_cast<float>(std::pow(miss, kLearnRate)),
                   kMinCorrection, kMaxCorrection);
}

TypeFactors type_factors(int bitrate_class, int code) {
    TypeFactors f;
    switch (bitrate_class) {
        case 1:
            f.i = 1.25f;
            f.b = 0.94f;
            break;
        case 2:
            f.i = 1.15f;
            f.b = 0.98f;
            break;
        case 3:
            f.i = 1.05f;
            f.b = 1.2f;
            break;
        case 4:
        case 5:
        case 6:
            f.i = bitrate_class == 4 ? 1.03f : (bitrate_class == 5 ? 1.01f : 1.0f);
            if (code < 0) f.b = kLowClassBFactors[static_cast<std::size_t>(std::max(code, -5) + 5)];
            break;
        default:
            break;
    }
    return f;
}

float wanted_quantizer(float q_g, const TypeFactors& f, PictureType type, float addition) {
    const float factor = type == PictureType::I ? f.i : (type == PictureType::P ? f.p : f.b);
    return q_g * factor + addition;
}

float picture_quantizer(float q_g, const TypeFactors& f, PictureType type, float addition,
                        int quant_min, int quant_max) {
    return std::clamp(wanted_quantizer(q_g, f, type, addition), static_cast<float>(quant_min),
                      static_cast<float>(quant_max));
}

float picture_lambda_scale(float wanted, int quant_min) {
    const auto floor = static_cast<float>(quant_min);
    if (wanted >= floor) return 1.0f;
    const float ratio = std::max(wanted, 0.0f) / floor;
    const float squared = ratio * ratio;
    return squared * squared;
}

bool decides_by_distortion_alone(const float* lambda_scales, int n) {
    return std::all_of(lambda_scales, lambda_scales + n,
                       [](float scale) { return scale < kDistortionAloneLambdaScale; });
}

std::int64_t gop_bytes_of_bits(std::int32_t bits) {
    return (std::int64_t{bits} + 7) / 8;
}

float relative_miss(std::int64_t bytes, std::int64_t target) {
    // A zero target cannot be divided by; any size is then far over it.
    const std::int64_t t = std::max<std::int64_t>(target, 1);
    return static_cast<float>(bytes - t) / static_cast<float>(t);
}

bool size_retry(RateControlState& state, float& q_g, float rel, int g, int retries_made,
                const RetryParameters& params) {
    if (g <= 1) {
        // The first GOP has no history to steer by: it sets v for the rest.
        if (retries_made >= kFirstGopMaxRetries) return false;
        if (rel < -0.1f && state.v >= 0.5f) {
            state.v *= 0.9f;
            q_g *= 0.9f;
            return true;
        }
        if (rel > 0.1f && state.v <= 2.0f) {
            state.v *= 1.1f;
            q_g *= 1.1f;
            return true;
        }
        return false;
    }
    if (retries_made >= params.max_size_retries) return false;
    if (rel < -params.tolerance && state.v >= 0.51f) {
        q_g *= 0.9f;
        state.v = std::max(state.v * 0.9f, 0.5f);
        return true;
    }
    if (rel > params.oversize_multiplier * params.tolerance && state.v <= 1.99f) {
        q_g *= 1.1f;
        state.v = std::min(state.v * 1.1f, 2.0f);
        return true;
    }
    return false;
}

namespace {

// The size exponent two codings of a GOP measure; 1 where they cannot tell
// (no earlier coding, or the same q_g).
float measured_size_response(float q_g, float rel, const SizeResponse& last) {
    if (!last.known) return 1.0f;
    const double q_ratio = static_cast<double>(q_g) / last.q_g;
    if (std::abs(q_ratio - 1.0) < 0.01) return 1.0f;
    const double size_ratio = (1.0 + rel) / (1.0 + static_cast<double>(last.rel));
    return static_cast<float>(-std::log(size_ratio) / std::log(q_ratio));
}

}  // namespace

bool measured_size_retry(RateControlState& state, float& q_g, float rel, int g, int retries_made,
                         const RetryParameters& params, SizeResponse& last) {
    const float alpha = measured_size_response(q_g, rel, last);
    // Also false for a response of the wrong sign or none at all.
    if (!(alpha >= kLeastSizeResponse)) return false;
    const float coded_q_g = q_g;
    const float coded_v = state.v;
    if (!size_retry(state, q_g, rel, g, retries_made, params)) return false;
    const bool crossed = last.crossed || (last.known && (rel > 0.0f) != (last.rel > 0.0f));
    if (g <= 1 && !crossed) {
        const auto factor = static_cast<float>(
            std::clamp(std::pow(1.0 + static_cast<double>(rel), 1.0 / alpha), 0.5, 2.0));
        q_g = coded_q_g * factor;
        // Past v's bounds, size_retry makes no further retry that way.
        state.v = coded_v * factor;
    }
    last = {true, coded_q_g, rel, crossed};
    return true;
}

bool last_gop_retry(float& q_g, std::int64_t stream_bytes, std::int64_t total_target,
                    int retries_made, const RetryParameters& params) {
    if (retries_made >= params.max_size_retries) return false;
    if (static_cast<double>(stream_bytes) <=
        static_cast<double>(total_target) * (1.0 + kFinalOverrun)) {
        return false;
    }
    q_g *= 1.1f;
    return true;
}

TypeFactors raise_type_factors(TypeFactors f, int steps) {
    for (int k = 0; k < steps; ++k) {
        f.b = std::min(f.b * 1.1f, kFactorCeiling);
        f.p = std::min(f.p * 1.05f, kFactorCeiling);
        f.i = std::min(f.i * 1.02f, kFactorCeiling);
    }
    return f;
}

TypeFactors factors_over_maximum(MaximumFit& fit, const TypeFactors& coded, int steps) {
    fit.over_known = true;
    fit.over = coded;
    if (!fit.under_known || same_factors(coded, fit.under)) {
        fit.under_known = false;
        return raise_type_factors(coded, steps);
    }
    if (fit.codings >= kMaximumFitCodings) return fit.under;
    ++fit.codings;
    return geometric_mean(coded, fit.under);
}

void raise_over_maximum(MaximumFit& fit, TypeFactors& factors, float& q_g, int steps,
                        int quant_min) {
    const TypeFactors raised = factors_over_maximum(fit, factors, steps);
    if (same_factors(raised, factors)) {
        const float finest = std::min({factors.i, factors.p, factors.b});
        q_g = std::max(q_g * std::pow(1.1f, static_cast<float>(steps)),
                       static_cast<float>(quant_min) / finest);
    }
    factors = raised;
}

std::optional<TypeFactors> factors_under_maximum(MaximumFit& fit, const TypeFactors& coded,
                                                 double rate_ratio, bool aims_at_maximum) {
    if (!fit.over_known && !aims_at_maximum) return std::nullopt;
    if (rate_ratio > 1.0) {
        // Over the maximum, yet accepted by the limits check (its quantizers
        // are at the ceiling): the fit's finer factors must not stay.
        if (!fit.under_known || same_factors(coded, fit.under)) return std::nullopt;
        fit.codings = kMaximumFitCodings;
        return fit.under;
    }
    fit.under_known = true;
    fit.under = coded;
    if (rate_ratio >= 1.0 - kMaximumFitMargin || fit.codings >= kMaximumFitCodings) {
        return std::nullopt;
    }
    ++fit.codings;
    if (fit.over_known) return geometric_mean(fit.over, coded);
    const float scale = std::max(static_cast<float>(rate_ratio), kMaximumFitLeast);
    return TypeFactors{coded.i * scale, coded.p * scale, coded.b * scale};
}

void accept_gop(RateControlState& state, std::int64_t gop_bytes, float gop_quant_sum,
                int frames_remaining, bool last_frame_intra, int frame_count) {
    state.written_bytes += gop_bytes;
    state.quant_sum += gop_quant_sum;
    if (frames_remaining == 1 && last_frame_intra && frame_count > 0) {
        state.final_quant = state.quant_sum / static_cast<float>(frame_count);
        state.final_quant_kept = true;
    }
}

}  // namespace vomex
