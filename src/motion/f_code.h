// The f_code that lets a picture's vectors be coded: the smallest one whose
// range covers the largest vector magnitude, with room to spare for the
// differences between neighbouring vectors.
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

}  // namespace vomex
