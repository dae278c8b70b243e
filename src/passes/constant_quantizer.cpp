#include "passes/constant_quantizer.h"

#include <algorithm>
#include <cmath>

namespace vomex {
namespace {

constexpr std::array<float, 6> kSteerBackLadder = {1.0f, 0.95f, 0.9f, 0.85f, 0.8f, 0.75f};
constexpr float kLadderMatch = 0.01f;
constexpr float kRaisePerStep = 1.1f;
constexpr int kMaxRaiseSteps = 5;

}  // namespace

float cq_mbr_picture_quant(const CqMbrQuantizers& q, const StateFactors& s, PictureType type,
                           float addition) {
    float quant = 0.0f;
    if (type == PictureType::I) {
        quant = q.nominal * q.i_factor * s.i + addition;
    } else if (type == PictureType::P) {
        quant = q.nominal * q.p_factor * s.p + addition;
    } else {
        quant = q.nominal * q.b_factor * s.b + addition;
    }
    return std::clamp(quant, static_cast<float>(q.quant_min), static_cast<float>(q.quant_max));
}

bool max_bitrate_recode_wanted(std::int32_t group_rate, std::int32_t max_bitrate,
                               const LastQuantizers& last, int quant_max) {
    if (group_rate <= max_bitrate) return false;
    const float ceiling = static_cast<float>(quant_max) - 0.5f;
    return std::all_of(last.begin(), last.end(), [ceiling](float q) { return q <= ceiling; });
}

int max_bitrate_steps(std::int32_t group_rate, std::int32_t max_bitrate) {
    if (max_bitrate <= 0) return kMaxRaiseSteps;
    const double over = static_cast<double>(std::int64_t{group_rate} - max_bitrate);
    const double steps = std::round(over * 5.0 / max_bitrate) + 1.0;
    return static_cast<int>(std::clamp(steps, 1.0, static_cast<double>(kMaxRaiseSteps)));
}

StateFactors raise_state_factors(StateFactors s, int steps) {
    for (int k = 0; k < steps; ++k) {
        s.i *= kRaisePerStep;
        s.p *= kRaisePerStep;
        s.b *= kRaisePerStep;
    }
    return s;
}

float next_ladder_factor(float s_i) {
    for (std::size_t k = 0; k + 1 < kSteerBackLadder.size(); ++k) {
        if (std::fabs(s_i - kSteerBackLadder[k]) <= kLadderMatch) return kSteerBackLadder[k + 1];
    }
    return 1.0f;
}

StateFactors steer_back(const StateFactors& s, float i_quant_sum, int i_count, float nominal) {
    if (i_count <= 0) return {};
    const float above = i_quant_sum / static_cast<float>(i_count) - nominal;
    if (above <= kLadderMatch) return {};
    const float next = next_ladder_factor(s.i);
    return {next, next, next};
}

}  // namespace vomex
