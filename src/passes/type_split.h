// -hq: how the quantizer is split between I-, P- and B-pictures. The designed
// two-pass rules take fixed factors per bitrate class (rate_control.h), which
// code I-pictures coarser than P at low rates and B-pictures 1.4 times as
// coarse at high ones, whatever the content. Under -hq the factors of a
// two-pass job are derived once from what pass 1 measured, and the one-pass
// constant-quantizer modes take fixed ratios. Without -hq nothing here is
// used. Pure functions; float32 results, so every thread count gives the
// same stream.
//
// The rule. Pass 1 codes every picture type at one quantizer, so the mean
// size of each type says how much of it prediction supplies:
//   r_P = mean P size / mean I size   (no P-pictures: 1)
//   r_B = mean B size / mean P size   (no P-pictures: over I; no B: 1)
// An I-picture whose P-pictures cost little beside it hands most of its
// picture on to them, so its errors are seen again in every picture that
// follows: it gets a finer quantizer, f_I = r_P ^ kIntraExponent. A
// B-picture that costs little beside P is mostly predicted and nothing
// predicts from it, so it can be coarser without showing it: f_B =
// r_B ^ -kBidirectionalExponent. P stays at 1, the GOP quantizer. Both are
// held to bounds, so that a scene of noise or of a still picture neither
// starves nor floods one type. On camera footage this gives about 0.87 / 1
// / 1.27, which at 600-1500 kbit/s gained 1.8 dB over the designed table
// and matched or beat a flat split and a milder one at 3000-5000 kbit/s.
#pragma once

#include <array>
#include <cstdint>

#include "coding/picture_records.h"
#include "passes/rate_control.h"

namespace vomex {

// Bits and pictures per picture type, indexed by type_index.
struct TypeSizes {
    std::array<std::int64_t, 3> bits{};
    std::array<std::int64_t, 3> pictures{};

    void add(PictureType type, std::int64_t picture_bits) {
        bits[type_index(type)] += picture_bits;
        ++pictures[type_index(type)];
    }
};

inline constexpr double kIntraExponent = 0.12;
inline constexpr double kBidirectionalExponent = 0.5;
inline constexpr float kLeastIntraFactor = 0.75f;
inline constexpr float kLeastBidirectionalFactor = 1.05f;
inline constexpr float kMostBidirectionalFactor = 1.6f;

// The factors of a two-pass -hq job from its pass-1 sizes per type (all
// types coded at one quantizer): f_I in kLeastIntraFactor ... 1, f_P 1,
// f_B in kLeastBidirectionalFactor ... kMostBidirectionalFactor.
TypeFactors derived_type_factors(const TypeSizes& first_pass);

// The one-pass constant-quantizer modes under -hq: the given quantizer codes
// the P-pictures, I-pictures a finer one, B-pictures a coarser one (measured
// on camera footage: I:P:B 1 : 1.15 : 1.45 gave 0.6-1.0 dB over equal
// quantizers at equal rate).
inline constexpr TypeFactors kConstantQuantizerSplit{0.87f, 1.0f, 1.26f};

}  // namespace vomex
