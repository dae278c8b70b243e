#include "motion/vector_rate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "coding/rate_distortion.h"
#include "dsp/quant_tables.h"

namespace vomex {

namespace {

// Component differences within this many half samples either side of zero
// have their bits looked up: the motion searches price every candidate they
// visit, and working each code out afresh was 2.3 % of a -hq run's instructions
// (callgrind, book576 at 5000 kbit/s). Others are worked out.
constexpr int kTabledReach = 512;

// [f_code 0 ... 9][difference + kTabledReach]; f_code 0 prices each
// difference at the smallest f_code that holds it. At most 20 bits.
using ComponentBitsTable = std::array<std::array<std::uint8_t, 2 * kTabledReach>, 10>;

constexpr int component_bits_of(int difference, int f_code) {
    return f_code == 0 ? unbounded_component_bits(difference)
                       : vector_component_bits(difference, f_code);
}

constexpr ComponentBitsTable make_component_bits() {
    ComponentBitsTable table{};
    for (int f_code = 0; f_code <= 9; ++f_code) {
        for (int d = -kTabledReach; d < kTabledReach; ++d) {
            table[static_cast<std::size_t>(f_code)][static_cast<std::size_t>(d + kTabledReach)] =
                static_cast<std::uint8_t>(component_bits_of(d, f_code));
        }
    }
    return table;
}

constexpr ComponentBitsTable kComponentBits = make_component_bits();

int component_bits(int difference, std::int32_t f_code) {
    const auto index = static_cast<unsigned>(difference + kTabledReach);
    if (index < 2 * kTabledReach) return kComponentBits[static_cast<std::size_t>(f_code)][index];
    return component_bits_of(difference, f_code);
}

}  // namespace

VectorRate::VectorRate(double lambda, std::array<std::int32_t, 2> f_codes)
    : lambda_q8_(static_cast<std::int32_t>(std::lround(lambda * 256.0))), f_codes_(f_codes) {}

int VectorRate::bits(MotionVector difference) const {
    return component_bits(difference.x, f_codes_[0]) + component_bits(difference.y, f_codes_[1]);
}

int VectorPrice::bits(MotionVector vector) const {
    if (rate_ == nullptr || (zero_is_free_ && vector == MotionVector{})) return 0;
    return rate_->bits({static_cast<std::int16_t>(vector.x - predictor_.x),
                        static_cast<std::int16_t>(vector.y - predictor_.y)});
}

int mquant_of_target(float target_quant) {
    const long code = std::lround(std::clamp(target_quant, 1.0f, 31.0f));
    return kNonLinearQuantiserScale[static_cast<std::size_t>(code)];
}

}  // namespace vomex
