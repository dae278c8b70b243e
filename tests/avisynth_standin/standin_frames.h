// The pictures the AviSynth stand-in serves, by formula, so that tests can
// compute every sample they expect: gentle ramps folded into triangle waves
// (no hard edges, so streams coded from them stay close to them) that move
// with the frame number.
#pragma once

#include <cstdint>

namespace vomex::standin {

// 0 ... 159 ... 0 over a period of 320.
constexpr int triangle(int t) {
    t %= 320;
    if (t < 0) t += 320;
    return t < 160 ? t : 319 - t;
}

// Sample of plane 0 (Y), 1 (U) or 2 (V) at column x, row y of frame n.
constexpr std::uint8_t sample(int plane, int x, int y, int n) {
    switch (plane) {
        case 0:
            return static_cast<std::uint8_t>(48 + triangle(x + 2 * y + 3 * n));
        case 1:
            return static_cast<std::uint8_t>(64 + triangle(2 * x + y + 5 * n) / 2);
        default:
            return static_cast<std::uint8_t>(96 + triangle(3 * x - y + 7 * n) / 3);
    }
}

}  // namespace vomex::standin
