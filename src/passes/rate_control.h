// The rate-control rules of pass 2 of a two-pass encode, as pure functions
// over a small state: a quantizer per GOP from the first-pass statistics and
// the running deviation from the cumulative targets, factors per picture type,
// and the rules that decide when a GOP is coded again.
//
// All state and factors are float32; the arithmetic is done in float32 in the
// order the rules state, so the same statistics always give the same stream.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "coding/picture_records.h"

namespace vomex {

// How hard pass 2 tries to hit each GOP's target, by search level and bitrate
// class: re-codings allowed for size, the tolerance under the target, and the
// multiple of it allowed over the target.
struct RetryParameters {
    int max_size_retries = 3;
    float oversize_multiplier = 2.0f;  // K
    float tolerance = 0.24f;
};

RetryParameters retry_parameters(int search_level, int bitrate_class);

// Q(x): the quantizer expected to turn the first-pass bits into x times as
// many. Evaluated in double precision, result float32.
float quantizer_for_ratio(double x);

// Q(x) is constant, kFinestCurveQuantizer, for every x above kCurveEnd.
inline constexpr double kCurveEnd = 3.0;
inline constexpr float kFinestCurveQuantizer = 0.8f;

// -hq: Q(x) continued below the quantizer floor, where the pictures' lambda
// scales take the quantizer over (picture_lambda_scale): above kCurveEnd the
// finest value shrinks as 1 / x instead of staying, so that a GOP whose
// target is far above its first-pass size starts that far below the floor.
float quantizer_for_ratio_below_floor(double x);

// The deviation of the bytes written so far from the cumulative target before
// this GOP, in whole bytes per macroblock (truncated toward zero).
std::int64_t deviation_per_macroblock(std::int64_t written_bytes, std::int64_t cumulative_target,
                                      int mb_count);

// 1 while fewer than 1500 frames remain, 2 while fewer than 3000, else 8: far
// from the end a deviation can still be worked off slowly.
int deviation_threshold_scale(int frames_remaining);

// The deviation factor p and its class code for a deviation d; the previous p
// when d is inside the narrowest band.
struct DeviationClass {
    float p = 1.0f;
    int code = 0;
};
DeviationClass classify_deviation(std::int64_t d, int frames_remaining, float previous_p);

// The divisor o of the quantizer at the maximum bitrate: 1.0, or larger when
// the maximum leaves little room above the average (capped at 1.25, which is
// also its value when the maximum equals the average).
float max_rate_divisor(std::int32_t bitrate, std::int32_t max_bitrate);

inline constexpr int kHistoryLength = 6;

// What pass 2 carries from GOP to GOP.
struct RateControlState {
    float p = 1.0f;  // deviation factor of the last GOP
    float v = 1.0f;  // long-term multiplier
    std::array<float, kHistoryLength> history{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    int history_index = 1;  // 1-based
    int code = 0;           // deviation class of the last GOP, -5 ... 5
    std::int64_t written_bytes = 0;
    float quant_sum = 0.0f;  // quantizers of all accepted pictures
    // Multiplies the curve's quantizer estimate u: learnt from accepted GOPs
    // while the stream keeps missing its cumulative target the same way.
    float estimate_correction = 1.0f;
    // Side of its cumulative target the stream was on after the last GOP:
    // 1 more than 1 % over, -1 more than 1 % under, else 0.
    int last_miss_side = 0;
    // Set when one frame is left after an accepted GOP and the last frame is
    // to be an I-picture: its quantizer, the mean of the stream so far.
    bool final_quant_kept = false;
    float final_quant = 0.0f;
};

// What the GOP quantizer is computed from.
struct GopQuantInputs {
    int g = 1;  // GOP number, from 1
    // Display time of the GOP in frame periods: its frames without pulldown
    // (config/display_cadence.h).
    double n = 1.0;
    double frame_rate = 25.0;              //
    std::int64_t first_pass_bytes = 0;     // S[g]
    std::int64_t target_bytes = 0;         // T[g], or the spread target
    std::int64_t previous_cumulative = 0;  // C[g - 1]
    std::int32_t bitrate = 0;
    std::int32_t max_bitrate = 0;
    int mb_count = 1;
    int frames_remaining = 0;  // before this GOP
    // -hq: u and w come from quantizer_for_ratio_below_floor.
    bool below_floor = false;
};

// The GOP quantizer q_g = max(w / o, u x correction x p x v); updates p,
// code, the history and v for the next GOP.
float gop_quantizer(RateControlState& state, const GopQuantInputs& in);

// The target of GOP g with what the GOPs before it over- or under-spent
// spread over the GOPs still to come: T[g] x (C[G] - written) / (C[G] -
// C[g - 1]), the factor held to 0.5 ... 2.0. GOP 1 keeps T[1]. Without it a
// short encode whose first GOPs miss carries most of their miss to the end.
std::int64_t spread_target(std::int64_t target, std::int64_t written_bytes,
                           std::int64_t previous_cumulative, std::int64_t total_target);

// After GOP g was accepted (written bytes already counted): while the stream
// has been more than 1 % off its cumulative target C[g] on the same side
// after this GOP and the one before, the curve misjudges this content, and
// the correction takes the square root of the GOP's miss (bytes / target) on
// board, within 0.25 ... 4.0; misses both ways count, so GOPs that swing
// around their targets cancel out. Otherwise it is left as it is and the
// designed rules steer alone.
void learn_estimate_correction(RateControlState& state, std::int64_t gop_bytes,
                               std::int64_t target_bytes, std::int64_t cumulative_target);

// Quantizer multipliers per picture type.
struct TypeFactors {
    float i = 1.0f;
    float p = 1.0f;
    float b = 1.4f;
};

// The factors of a GOP for the job's bitrate class and the GOP's deviation code.
TypeFactors type_factors(int bitrate_class, int code);

// The quantizer the rules want for a picture: q_g * f + addition.
float wanted_quantizer(float q_g, const TypeFactors& f, PictureType type, float addition);

// A picture's quantizer: the wanted one clamped to quant_min ... quant_max.
float picture_quantizer(float q_g, const TypeFactors& f, PictureType type, float addition,
                        int quant_min, int quant_max);

// -hq: the lambda scale (rate_distortion.h) of a picture whose wanted
// quantizer lies below quant_min and is coded at quant_min, so that the rate
// control keeps buying quality with bits where the quantizer cannot follow:
// (wanted / quant_min)^4, 1 at or above the floor, 0 for a wish of 0 or
// below. Below the floor a lambda step buys fewer bits than a quantizer step
// above it; the fourth power gives the rules about the response they were
// made for. Measured on a clean clip of 250 and of 1000 frames at 3000 and
// 5000 kbit/s: the square ended -0.0, -10.7, -0.5 and -0.7 % off the
// target, the fourth power +0.3, -1.4, -0.4 and -0.7 % (lambda 0 throughout
// gives -1.0 and -0.6 % at 5000: all the content takes), PSNR-Y within
// 0.015 dB of the square's where both reached the rate; the sixth power
// lost up to 0.05 dB.
float picture_lambda_scale(float wanted, int quant_min);

// -hq: below this lambda scale a picture's level choices go by distortion
// alone (at mquant 1 a 24-bit escape is then worth under 0.7 squared-error
// units, and errors are whole numbers), so a GOP under its target with every
// picture below it barely grows at a finer wish: a retry costs a coding for a
// few per cent of its size at most. On bottle at 5000 kbit/s, where the floor
// holds every GOP, the retries it saves gained 2 ... 4 % of their GOPs.
inline constexpr float kDistortionAloneLambdaScale = 1.0f / 16;

// Whether all n lambda scales lie below kDistortionAloneLambdaScale.
bool decides_by_distortion_alone(const float* lambda_scales, int n);

// Bytes of a GOP of `bits` bits, the last byte completed.
std::int64_t gop_bytes_of_bits(std::int32_t bits);

// (bytes - target) / target.
float relative_miss(std::int64_t bytes, std::int64_t target);

// The size check of GOP g after `retries_made` re-codings for size: true when
// the GOP is to be coded again, with q_g and the state's v already moved.
bool size_retry(RateControlState& state, float& q_g, float rel, int g, int retries_made,
                const RetryParameters& params);

// -hq: the last coding of the GOP a size retry was made after.
struct SizeResponse {
    bool known = false;
    float q_g = 0.0f;
    float rel = 0.0f;  // its relative miss
    // Some retry went past the target (its miss changed sign).
    bool crossed = false;
};

// Below this exponent (size taken as proportional to q_g^-alpha) a GOP's size
// barely answers its quantizer: content at the quantizer floor, whose finer
// lambda buys little. More codings would cost time, not reach the target.
inline constexpr float kLeastSizeResponse = 0.3f;

// -hq: size_retry with two changes. No retry once the last one showed alpha
// under kLeastSizeResponse. And the first GOP, which starts from no history
// and sets v for the rest, steps by its own response until it first goes past
// the target: q_g and v move by (1 + rel)^(1 / alpha), within a factor 2
// either way, alpha 1 until two codings measure it. From then on, and in
// later GOPs, the designed steps keep the retries' designed ending. `last` is
// empty at the GOP's first coding and is kept by the function.
bool measured_size_retry(RateControlState& state, float& q_g, float rel, int g, int retries_made,
                         const RetryParameters& params, SizeResponse& last);

// The last GOP decides where the stream ends: true, with q_g x 1.1, while
// fewer than the table's size retries have been made and the stream with
// this coding of it would end more than 1 % over its total target.
bool last_gop_retry(float& q_g, std::int64_t stream_bytes, std::int64_t total_target,
                    int retries_made, const RetryParameters& params);

// Raises the factors for a GOP over the maximum bitrate: per step B x 1.1,
// P x 1.05 and I x 1.02, each at most 100.
TypeFactors raise_type_factors(TypeFactors f, int steps);

// A GOP over the maximum bitrate is raised by whole steps, and the coding
// that first fits may land up to a step (several per cent) under the
// maximum; a GOP whose target reaches the maximum may also land well under
// it at its first coding, where the curve misjudges the content. A GOP held
// at the maximum cannot make up for what its predecessors left unspent, so
// with a maximum equal to the average the stream ended 3-8 % short. The fit
// codes such a GOP again, at most kMaximumFitCodings times, while the
// coding that keeps the limits is more than kMaximumFitMargin under the
// maximum: between the last factors over the maximum and the last under it
// (geometric mean per type) once both are known, else with every factor
// scaled by the GOP's rate / maximum (at least kMaximumFitLeast). It starts
// only after a coding over the maximum or for a GOP whose target reaches
// the maximum, so every other GOP keeps the designed rules.
inline constexpr float kMaximumFitMargin = 0.015f;
inline constexpr int kMaximumFitCodings = 4;
inline constexpr float kMaximumFitLeast = 0.8f;

struct MaximumFit {
    bool over_known = false;
    TypeFactors over;  // the last factors whose coding went over the maximum
    bool under_known = false;
    TypeFactors under;  // the last factors whose coding kept it
    int codings = 0;    // codings the fit asked for
};

// The factors after a coding with `coded` went over the maximum: the
// designed raise by `steps` while no coding has kept the maximum; then the
// bisection toward the kept factors, and once the fit's codings are spent
// the kept factors themselves (a raise again if those were just coded).
TypeFactors factors_over_maximum(MaximumFit& fit, const TypeFactors& coded, int steps);

// The next coding of a GOP over the maximum bitrate: factors_over_maximum,
// and where that leaves the factors as they are (all at their ceiling of
// 100), q_g x 1.1 per step instead, and at least what puts every picture at
// quant_min. Otherwise the same coding would come back for ever while
// q_g x 100 stays under the ceiling quantizer, as it can under -hq, whose q_g
// follows the curve below the floor.
void raise_over_maximum(MaximumFit& fit, TypeFactors& factors, float& q_g, int steps,
                        int quant_min);

// After a coding with `coded` kept every limit at `rate_ratio` = GOP bitrate
// / maximum bitrate: the factors of one more coding closer to the maximum,
// or nullopt to accept this one; a coding over the maximum that the limits
// check let through (quantizers at the ceiling) goes back to the last
// factors that kept it. `aims_at_maximum`: the GOP's target
// reaches the maximum and its quantizers are not all at the floor.
std::optional<TypeFactors> factors_under_maximum(MaximumFit& fit, const TypeFactors& coded,
                                                 double rate_ratio, bool aims_at_maximum);

// After GOP acceptance: the written bytes, the quantizer sum and, when exactly
// one frame is left and it is to be intra, the quantizer kept for it.
void accept_gop(RateControlState& state, std::int64_t gop_bytes, float gop_quant_sum,
                int frames_remaining, bool last_frame_intra, int frame_count);

}  // namespace vomex
