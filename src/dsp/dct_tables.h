// Constants of the fixed-point 8x8 DCT pair: the tangent and cosine words of
// the column passes, the four row matrices and the row rounders. Every path of
// the transforms reads these same tables, so the paths cannot drift apart.
#pragma once

#include <array>
#include <cstdint>

namespace vomex::dct {

// tan(pi/16), tan(2pi/16) scaled by 2^16; cos(pi/4) scaled by 2^15.
inline constexpr std::int16_t kTan1 = 13036;
inline constexpr std::int16_t kTan2 = 27146;
// tan(3pi/16) * 2^16 = 43790 does not fit a signed word: multiply by
// 43790 - 65536 and add the operand back.
inline constexpr std::int16_t kTan3MinusOne = -21746;
inline constexpr std::int16_t kCos4 = 23170;

namespace detail {

inline constexpr double kPi = 3.14159265358979323846264338327950288;
inline constexpr double kSqrtHalf = 0.70710678118654752440084436210484904;

// cos(x) for x in [0, pi/2] by its Taylor series; far more precise than the
// rounding to integers below needs.
constexpr double cos_first_quadrant(double x) {
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n < 30; ++n) {
        term *= -x * x / ((2.0 * n - 1.0) * (2.0 * n));
        sum += term;
    }
    return sum;
}

// cos(n * pi / 16) for any integer n >= 0, folded into the first quadrant.
constexpr double cos_sixteenth(int n) {
    n %= 32;
    if (n > 16) n = 32 - n;
    if (n > 8) return -cos_first_quadrant((16 - n) * kPi / 16.0);
    return cos_first_quadrant(n * kPi / 16.0);
}

constexpr std::int16_t round_half_away(double v) {
    return static_cast<std::int16_t>(v < 0 ? -static_cast<int>(-v + 0.5)
                                           : static_cast<int>(v + 0.5));
}

using Matrix = std::array<std::array<std::int16_t, 8>, 8>;

// M_p[k][j] = round(32768 cos(p pi/16) C(j) cos((2k+1) j pi/16)), C(0) = 1/sqrt2.
constexpr Matrix make_row_matrix(int p) {
    Matrix m{};
    for (int k = 0; k < 8; ++k) {
        for (int j = 0; j < 8; ++j) {
            const double c = j == 0 ? kSqrtHalf : 1.0;
            m[k][j] =
                round_half_away(32768.0 * cos_sixteenth(p) * c * cos_sixteenth((2 * k + 1) * j));
        }
    }
    return m;
}

}  // namespace detail

using RowMatrix = detail::Matrix;

// Row r of a block is weighted by cos(p pi/16) with p = 4, 1, 2, 3, 4, 3, 2, 1.
inline constexpr std::array<int, 8> kRowMatrixP = {4, 1, 2, 3, 4, 3, 2, 1};

// Indexed by p - 1.
inline constexpr std::array<RowMatrix, 4> kRowMatrices = {
    detail::make_row_matrix(1), detail::make_row_matrix(2), detail::make_row_matrix(3),
    detail::make_row_matrix(4)};

constexpr const RowMatrix& row_matrix(int r) {
    return kRowMatrices[kRowMatrixP[r] - 1];
}

// Added to each 32-bit row sum of the inverse before the shift by 11. Row 0's
// rounder also carries the rounding of the column pass's final shift by 6.
inline constexpr std::array<std::int32_t, 8> kInverseRowRounders = {65535, 3612, 2271, 1203,
                                                                    1023,  102,  398,  469};

// Added to each forward coefficient before its final shift by 4.
constexpr std::array<std::int16_t, 64> make_forward_rounders() {
    std::array<std::int16_t, 64> r{};
    for (auto& v : r) v = 8;
    r[0 * 8 + 0] = 6;
    r[0 * 8 + 4] = 6;
    r[4 * 8 + 0] = 6;
    r[4 * 8 + 4] = 6;
    r[1 * 8 + 0] = 10;
    return r;
}
inline constexpr std::array<std::int16_t, 64> kForwardRounders = make_forward_rounders();

namespace detail {

// The distinct magnitudes of each matrix, which row k = 0 holds in the order
// j = 0 (and 4), 1, 2, 3, 5, 6, 7.
inline constexpr std::array<std::array<int, 7>, 4> kExpectedMagnitudes = {{
    {22725, 31521, 29692, 26722, 17855, 12299, 6270},  // p = 1
    {21407, 29692, 27969, 25172, 16819, 11585, 5906},  // p = 2
    {19266, 26722, 25172, 22654, 15137, 10426, 5315},  // p = 3
    {16384, 22725, 21407, 19266, 12873, 8867, 4520},   // p = 4
}};

constexpr int magnitude(int v) {
    return v < 0 ? -v : v;
}

constexpr bool is_listed_magnitude(const std::array<int, 7>& list, int v) {
    for (int m : list) {
        if (m == magnitude(v)) return true;
    }
    return false;
}

// Row 0 matches the list, every entry is one of its magnitudes, and rows k and
// 7 - k differ by the sign (-1)^j, which the SIMD row passes rely on.
constexpr bool row_matrices_match_magnitudes() {
    constexpr std::array<int, 8> slot = {0, 1, 2, 3, 0, 4, 5, 6};
    for (int p = 0; p < 4; ++p) {
        const RowMatrix& m = kRowMatrices[p];
        for (int j = 0; j < 8; ++j) {
            if (m[0][j] != kExpectedMagnitudes[p][slot[j]]) return false;
        }
        for (int k = 0; k < 8; ++k) {
            for (int j = 0; j < 8; ++j) {
                if (!is_listed_magnitude(kExpectedMagnitudes[p], m[k][j])) return false;
                const int mirrored = (j & 1) ? -m[k][j] : m[k][j];
                if (m[7 - k][j] != mirrored) return false;
            }
        }
    }
    return true;
}
static_assert(row_matrices_match_magnitudes(), "row matrices differ from the reference table");

}  // namespace detail

}  // namespace vomex::dct
