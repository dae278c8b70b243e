// Lagrange multipliers shared by every rate-distortion decision, so that all
// of them trade the same distortion for the same bits.
#pragma once

#include <cmath>

namespace vomex {

inline constexpr double kSseLambdaPerSquaredQuant = 0.3;

// Squared 8-bit sample errors per bit at mquant (1 ... 112, the non-linear scale).
inline double sse_lambda(int mquant) {
    return kSseLambdaPerSquaredQuant * mquant * mquant;
}

// The same trade for sums of absolute differences.
inline double sad_lambda(int mquant) {
    return std::sqrt(sse_lambda(mquant));
}

}  // namespace vomex
