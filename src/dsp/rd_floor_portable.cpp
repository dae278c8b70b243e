// The reference of the intra cost floor's terms: one AC coefficient at a time.
#include <algorithm>

#include "dsp/kernel_init.h"
#include "dsp/quant_arith.h"

namespace vomex {
namespace {

// The escape entry of the level bits, for every magnitude beyond the tables.
constexpr int kBeyondTables = 41;

void intra_floor_terms_portable(const std::int16_t* coefficients, const std::int16_t* levels,
                                const std::int32_t* products, const std::uint8_t* level_bits,
                                float lambda, IntraFloorSums& sums) {
    std::int64_t distortion = 0;
    std::int64_t bits = 0;
    for (int k = 1; k < 64; ++k) {
        const std::int16_t level = levels[k];
        if (level == 0) continue;
        const std::int32_t c = coefficients[k];
        const int magnitude = quant_arith::magnitude(level);
        // Against a zero there (the option 0): what a level of magnitude m,
        // reconstructed as r, changes in D, and its bits.
        float least = 0.0f;
        std::int32_t least_distortion = 0;
        std::int32_t least_bits = 0;
        const auto weigh = [&](std::int16_t candidate, int m) {
            const std::int32_t r = quant_arith::intra_ac_reconstruction(candidate, products[k]);
            const std::int32_t d = (r - 2 * c) * r;
            const std::int32_t b = level_bits[std::min(m, kBeyondTables)];
            const float x = static_cast<float>(d) + lambda * static_cast<float>(b);
            if (x < least) {
                least = x;
                least_distortion = d;
                least_bits = b;
            }
        };
        weigh(level, magnitude);
        if (magnitude > 1)
            weigh(static_cast<std::int16_t>(level < 0 ? level + 1 : level - 1), magnitude - 1);
        distortion += least_distortion;
        bits += least_bits;
    }
    sums = {distortion, bits};
}

}  // namespace

void init_rd_floor_portable(DspKernels& k) {
    k.intra_floor_terms = intra_floor_terms_portable;
}

}  // namespace vomex
