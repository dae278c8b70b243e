// The Lagrange multipliers of the quality tools (-hq): every rate-distortion
// decision (levels, macroblock modes, vectors) minimises D + lambda * R with
// the same exchange rate between distortion and bits, tied to the quantiser
// that codes the macroblock.
//
// mquant is the quantiser_scale of the non-linear table (1 ... 112). Rates are
// in bits. sse_lambda prices squared errors of 8-bit samples (the DCT is
// orthonormal, so squared coefficient errors count the same); sad_lambda
// prices absolute errors, for the SAD-based motion search. lambda_scale
// (0 ... 1) multiplies the squared-error lambda of a picture that the rate
// control wanted finer than the quantiser floor lets it code
// (passes/rate_control.h, picture_lambda_scale): 1 is the plain exchange
// rate, 0 decides by distortion alone. Pure functions, safe from any thread.
#pragma once

#include <cmath>

namespace vomex {

// A non-intra level step of the graded default matrix is about 1.5 mquant;
// the high-rate model D = step^2 / 12 with dR/dD of entropy-coded levels
// gives lambda of the order of a quarter of the squared step. Measured with
// the macroblock decisions on CQ 3 ... 13 curves of two 720x576 clips: 0.45
// beats 0.3 by 0.04 ... 0.06 dB (0.4 ... 0.5 % rate), 0.6 and 1.0 lose
// PSNR-Y again, 0.15 loses 0.24 ... 0.35 dB.
inline constexpr double kSseLambdaPerSquaredQuant = 0.45;

inline double sse_lambda(int mquant, float lambda_scale) {
    return kSseLambdaPerSquaredQuant * mquant * mquant * static_cast<double>(lambda_scale);
}

// Absolute errors grow as the square root of squared ones, so the SAD
// multiplier is the square root of the squared-error one.
inline double sad_lambda(int mquant, float lambda_scale) {
    return std::sqrt(sse_lambda(mquant, lambda_scale));
}

}  // namespace vomex
