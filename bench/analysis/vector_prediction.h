// Motion vectors from their coded differences (ISO/IEC 13818-2, 7.6.3.1).
#pragma once

#include <cstdlib>

namespace vomex::analysis {

// The vector component that motion_code and motion_residual give against
// `prediction`, both in half samples, brought back into the f_code's range.
constexpr int vector_from_difference(int prediction, int motion_code, int residual, int f_code) {
    const int r_size = f_code - 1;
    const int f = 1 << r_size;
    int delta = motion_code;
    if (f > 1 && motion_code != 0) {
        delta = (std::abs(motion_code) - 1) * f + residual + 1;
        if (motion_code < 0) delta = -delta;
    }
    int vector = prediction + delta;
    if (vector < -16 * f) vector += 32 * f;
    if (vector > 16 * f - 1) vector -= 32 * f;
    return vector;
}

}  // namespace vomex::analysis
