// Portable reference of the block scan measures, built without
// auto-vectorisation: the scalar form every SIMD path is held against.
#include <bit>
#include <cstring>

#include "dsp/kernel_init.h"

namespace vomex {
namespace {

// Four levels at a time in one 64-bit word, without branches: whether a
// level is zero is not predictable.
std::uint64_t nonzero_raster_mask(const std::int16_t* levels) {
    constexpr std::uint64_t kLow15 = 0x7FFF'7FFF'7FFF'7FFF;
    constexpr std::uint64_t kTop = 0x8000'8000'8000'8000;
    // Moves the bit at 16 j to 48 + j for lanes j = 0 ... 3; the other
    // products land on distinct bits outside 48 ... 51.
    constexpr std::uint64_t kGather = (std::uint64_t{1} << 48) | (std::uint64_t{1} << 33) |
                                      (std::uint64_t{1} << 18) | (std::uint64_t{1} << 3);
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; k += 4) {
        std::uint64_t lanes = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // One load: lane j is levels[k + j] already.
            std::memcpy(&lanes, levels + k, sizeof lanes);
        } else {
            for (int j = 0; j < 4; ++j)
                lanes |= std::uint64_t{static_cast<std::uint16_t>(levels[k + j])} << (16 * j);
        }
        // A lane's top bit ends up set exactly when the lane is not zero.
        const std::uint64_t top = (((lanes & kLow15) + kLow15) | lanes) & kTop;
        mask |= (((top >> 15) * kGather) >> 48 & 0xF) << k;
    }
    return mask;
}

std::int64_t coefficient_energy(const std::int16_t* coefficients) {
    std::int64_t energy = 0;
    for (int k = 0; k < 64; ++k) energy += std::int32_t{coefficients[k]} * coefficients[k];
    return energy;
}

}  // namespace

void init_block_scan_portable(DspKernels& k) {
    k.nonzero_raster_mask = nonzero_raster_mask;
    k.coefficient_energy = coefficient_energy;
}

}  // namespace vomex
