// The reference of the rate-distortion level kernels: one coefficient at a time.
#include <algorithm>

#include "dsp/kernel_init.h"
#include "dsp/quant_arith.h"

namespace vomex {
namespace {

// The escape entry of the level bits, for every magnitude beyond the tables.
constexpr int kBeyondTables = 41;

// For each nonzero AC level, picks the cheapest of zero, the level itself and the level one step
// nearer zero, by distortion plus lambda times bits. The sums hold the winners' changes against
// coding zero, so distortion is never positive.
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
            // Equals (c - r)^2 - c^2, the change in squared error against a zero. With c = 100 and
            // r = 96 it is (96 - 200) * 96 = -9984, which is 16 - 10000.
            const std::int32_t d = (r - 2 * c) * r;
            const std::int32_t b = level_bits[std::min(m, kBeyondTables)];
            const float x = static_cast<float>(d) + lambda * static_cast<float>(b);
            // Strict, so a tie keeps the option weighed earlier: zero first, then the level
            // itself. The float only decides; the totals add exact integers.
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

std::int32_t reconstruction(std::int16_t level, std::int32_t product, bool intra) {
    return intra ? quant_arith::intra_ac_reconstruction(level, product)
                 : quant_arith::non_intra_reconstruction(level, product);
}

std::int64_t squared_error(std::int32_t c, std::int32_t r) {
    return std::int64_t{c - r} * (c - r);
}

// True when every nonzero level reconstructs strictly nearer its coefficient than zero and than
// the next level toward zero; a block of zeros passes. Larger magnitudes are not tried.
bool levels_nearest_portable(const std::int16_t* coefficients, const std::int16_t* levels,
                             const std::int32_t* products, bool intra) {
    // The intra DC is skipped, as the AC reconstruction does not apply to it.
    for (int k = intra ? 1 : 0; k < 64; ++k) {
        const std::int16_t level = levels[k];
        if (level == 0) continue;
        const std::int32_t c = coefficients[k];
        const std::int64_t error = squared_error(c, reconstruction(level, products[k], intra));
        if (error >= squared_error(c, 0)) return false;
        // At magnitude 1 the next step is zero, already compared above.
        if (quant_arith::magnitude(level) > 1) {
            const auto lower = static_cast<std::int16_t>(level < 0 ? level + 1 : level - 1);
            // With c = 70, r = 96 and a lower reconstruction of 48, the errors are 676 and 484, so
            // the block fails.
            if (error >= squared_error(c, reconstruction(lower, products[k], intra))) return false;
        }
    }
    return true;
}

}  // namespace

void init_rd_levels_portable(DspKernels& k) {
    k.intra_floor_terms = intra_floor_terms_portable;
    k.levels_nearest = levels_nearest_portable;
}

}  // namespace vomex
