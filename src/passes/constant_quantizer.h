// The quantizer rules of the constant-quantizer mode with a maximum-bitrate
// check: the picture quantizers from the nominal value, the state factors and
// the per-picture additions; how far the factors rise when a group is over the
// maximum bitrate; and the ladder that steers them back afterwards.
#pragma once

#include <array>
#include <cstdint>

#include "passes/group_structure.h"

namespace vomex {

// Multipliers of the nominal quantizer, one per picture type. They rise when a
// group is coded again for the maximum bitrate and carry that into the
// following groups until the mean I-quantizer is back at the nominal value.
struct StateFactors {
    float i = 1.0f;
    float p = 1.0f;
    float b = 1.0f;
};

// The fixed inputs of the picture quantizers.
struct CqMbrQuantizers {
    float nominal = 5.0f;   // cq_mbr_quant
    float p_factor = 1.0f;  // cq_p_factor
    float b_factor = 1.0f;  // cq_b_factor
    int quant_min = 1;
    int quant_max = 31;
    float i_factor = 1.0f;  // 1, or the -hq type split's
};

// Per-picture quantizer additions by coding position, raised by the VBV check.
using QuantAdditions = std::array<float, kMaxGroupLength>;

// The quantizer of the picture of `type` with its addition, clamped to
// quant_min ... quant_max: I qn * i_factor * s_I + a, P qn * cq_p_factor * s_P + a,
// B qn * cq_b_factor * s_B + a (float32, in that order).
float cq_mbr_picture_quant(const CqMbrQuantizers& q, const StateFactors& s, PictureType type,
                           float addition);

// Last quantizer of each picture type (index type - 1) in the group's coding;
// zero for a type the group does not code.
using LastQuantizers = std::array<float, 3>;

// A group over max_bitrate is coded again only while none of the last I, P and
// B quantizers is above quant_max - 0.5: beyond that a coarser quantizer would
// not shrink it.
bool max_bitrate_recode_wanted(std::int32_t group_rate, std::int32_t max_bitrate,
                               const LastQuantizers& last, int quant_max);

// How many times the state factors rise for a group at group_rate:
// clamp(round((rate - max) * 5 / max) + 1, 1, 5), halves away from zero.
int max_bitrate_steps(std::int32_t group_rate, std::int32_t max_bitrate);

// Multiplies every factor by 1.1 once per step.
StateFactors raise_state_factors(StateFactors s, int steps);

// The next factor after s_I on the ladder 1.0, 0.95, 0.9, 0.85, 0.8, 0.75
// (a value matches within 0.01); 1.0 for any other s_I, 0.75 included.
float next_ladder_factor(float s_i);

// The factors for the next group after a group was accepted: all 1.0 when the
// mean I-quantizer so far is at most 0.01 above the nominal value, else all
// the next ladder value.
StateFactors steer_back(const StateFactors& s, float i_quant_sum, int i_count, float nominal);

}  // namespace vomex
