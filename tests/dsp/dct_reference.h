// Double-precision orthonormal 8x8 DCT-II and its inverse (the MPEG-2 scale,
// F[0][0] = 8 * mean sample), and the block generator of the IEEE 1180 test
// procedure. Used as the independent yardstick for the fixed-point kernels.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace vomex::test {

using DoubleBlock = std::array<double, 64>;

// basis[x][u] = C(u)/2 * cos((2x+1) u pi/16), C(0) = 1/sqrt(2).
inline const std::array<std::array<double, 8>, 8>& dct_basis() {
    static const auto basis = [] {
        std::array<std::array<double, 8>, 8> b{};
        const double pi = std::acos(-1.0);
        for (int x = 0; x < 8; ++x) {
            for (int u = 0; u < 8; ++u) {
                const double c = u == 0 ? std::sqrt(0.5) : 1.0;
                b[x][u] = 0.5 * c * std::cos((2 * x + 1) * u * pi / 16.0);
            }
        }
        return b;
    }();
    return basis;
}

// F[v][u] = sum over y, x of f[y][x] basis[y][v] basis[x][u].
inline DoubleBlock reference_fdct(const DoubleBlock& f) {
    const auto& b = dct_basis();
    DoubleBlock rows{};
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) rows[8 * y + u] += f[8 * y + x] * b[x][u];
    DoubleBlock out{};
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
            for (int y = 0; y < 8; ++y) out[8 * v + u] += rows[8 * y + u] * b[y][v];
    return out;
}

// f[y][x] = sum over v, u of F[v][u] basis[y][v] basis[x][u].
inline DoubleBlock reference_idct(const DoubleBlock& F) {
    const auto& b = dct_basis();
    DoubleBlock rows{};
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u) rows[8 * v + x] += F[8 * v + u] * b[x][u];
    DoubleBlock out{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int v = 0; v < 8; ++v) out[8 * y + x] += rows[8 * v + x] * b[y][v];
    return out;
}

// Rounds halves away from zero. The DCT of integers lands exactly on halves
// for DC and the other coefficients whose basis is +-1/8 (F[0][4], F[4][0],
// F[4][4]); floating-point noise would break those ties at random, so values
// within 1e-9 of a half are taken as the half.
inline double round_half_away(double v) {
    const double half = std::round(2.0 * v) / 2.0;
    if (std::abs(v - half) < 1e-9) v = half;
    return std::round(v);
}

inline int round_clip(double v, int lo, int hi) {
    const double r = round_half_away(v);
    return r < lo ? lo : (r > hi ? hi : static_cast<int>(r));
}

// The IEEE 1180 generator: a 32-bit linear congruential sequence scaled to
// integers in [-low, high].
class Ieee1180Random {
  public:
    explicit Ieee1180Random(std::uint32_t seed = 1) : state_(seed) {}

    int next(int low, int high) {
        state_ = state_ * 1103515245u + 12345u;
        const std::uint32_t i = state_ & 0x7ffffffeu;
        double x = static_cast<double>(i) / static_cast<double>(0x7fffffff);
        x *= low + high + 1;
        return static_cast<int>(x) - low;
    }

  private:
    std::uint32_t state_;
};

}  // namespace vomex::test
