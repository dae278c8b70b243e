// The energy of a block: the sum of its 64 coefficients' squares, exact for
// every int16 value. Pure functions, safe from any thread.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vomex {

// The reference for other processors, and for the tests.
inline std::int64_t coefficient_energy_portable(const std::int16_t* coefficients) {
    std::int64_t energy = 0;
    for (int k = 0; k < 64; ++k) energy += std::int32_t{coefficients[k]} * coefficients[k];
    return energy;
}

// The same, eight coefficients at a time where SSE2 is part of the instruction
// set (every x86-64): the -hq intra cost floor takes it for every candidate
// block. A pair of squares is at most 2 * 32768^2 = 2^31, which fits the
// multiply-add's 32 bits when read as unsigned; the pairs are summed in 64.
inline std::int64_t coefficient_energy(const std::int16_t* coefficients) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    for (int k = 0; k < 64; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + k));
        const __m128i pairs = _mm_madd_epi16(v, v);
        sum = _mm_add_epi64(sum, _mm_unpacklo_epi32(pairs, zero));
        sum = _mm_add_epi64(sum, _mm_unpackhi_epi32(pairs, zero));
    }
    return _mm_cvtsi128_si64(sum) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum));
#else
    return coefficient_energy_portable(coefficients);
#endif
}

}  // namespace vomex
