// 128-bit path of the block scan measures. The mask sits under the trellis,
// its cost floor, the bit counts of every block a -hq decision weighs and
// the block writers; the energy under the -hq intra cost floor.
#if defined(__x86_64__)

#include <emmintrin.h>

#include "dsp/kernel_init.h"

namespace vomex {
namespace {

__m128i load(const std::int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Sixteen levels at a time; saturating packs keep every non-zero level
// non-zero.
std::uint64_t nonzero_raster_mask(const std::int16_t* levels) {
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; k += 16) {
        const __m128i bytes = _mm_packs_epi16(load(levels + k), load(levels + k + 8));
        const auto zeros =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
        mask |= std::uint64_t{~zeros & 0xFFFFu} << k;
    }
    return mask;
}

// A pair of squares is at most 2 * 32768^2 = 2^31, which fits the
// multiply-add's 32 bits when read as unsigned; the pairs are summed in 64.
std::int64_t coefficient_energy(const std::int16_t* coefficients) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    for (int k = 0; k < 64; k += 8) {
        const __m128i v = load(coefficients + k);
        const __m128i pairs = _mm_madd_epi16(v, v);
        sum = _mm_add_epi64(sum, _mm_unpacklo_epi32(pairs, zero));
        sum = _mm_add_epi64(sum, _mm_unpackhi_epi32(pairs, zero));
    }
    return _mm_cvtsi128_si64(sum) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum));
}

}  // namespace

void init_block_scan_sse2(DspKernels& k) {
    k.nonzero_raster_mask = nonzero_raster_mask;
    k.coefficient_energy = coefficient_energy;
}

}  // namespace vomex

#endif
