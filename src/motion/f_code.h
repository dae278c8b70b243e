// The f_code that lets a picture's vectors be coded: as designed, the
// smallest one whose range covers the largest vector magnitude with room to
// spare for the differences between neighbouring vectors; under -hq the
// smallest whose range holds the vectors themselves, since the vector coder
// wraps the differences.
#pragma once

namespace vomex {

// F(m) for a largest magnitude m in half samples: the smallest f in 1 ... 9
// with m <= 8 * 2^(f - 1), and 10 beyond 2048.
constexpr int f_code_for(int largest_magnitude) {
    int limit = 8;
    for (int f = 1; f <= 9; ++f, limit *= 2) {
        if (largest_magnitude <= limit) return f;
    }
    return 10;
}

// The smallest f_code (1 ... 9) whose range -16 * 2^(f-1) ... 16 * 2^(f-1) - 1
// holds every value from `lowest` to `highest` (lowest <= 0 <= highest).
constexpr int tight_f_code(int lowest, int highest) {
    for (int f = 1; f < 9; ++f) {
        const int half_period = 16 << (f - 1);
        if (lowest >= -half_period && highest <= half_period - 1) return f;
    }
    return 9;
}

}  // namespace vomex
