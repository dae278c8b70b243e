// Weighting matrices shared by the quantization tests.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/quant_tables.h"

namespace vomex::test {

// ISO/IEC 13818-2 default intra matrix (raster order), the graded non-intra
// matrix that goes with it in the built-in catalogue.
inline constexpr std::array<int16_t, 64> kMpegIntra = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
inline constexpr std::array<int16_t, 64> kMpegNonIntra = {
    16, 17, 18, 19, 20, 21, 22, 23, 17, 18, 19, 20, 21, 22, 23, 24, 18, 19, 20, 21, 22, 23,
    24, 25, 19, 20, 21, 22, 23, 24, 26, 27, 20, 21, 22, 23, 25, 26, 27, 28, 21, 22, 23, 24,
    26, 27, 28, 30, 22, 23, 24, 26, 27, 28, 30, 31, 23, 24, 25, 27, 28, 30, 31, 33};

inline std::array<int16_t, 64> flat_matrix(int16_t value) {
    std::array<int16_t, 64> m;
    m.fill(value);
    return m;
}

}  // namespace vomex::test
