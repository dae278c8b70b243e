#include "motion/vector_rate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "coding/rate_distortion.h"
#include "dsp/quant_tables.h"

namespace vomex {

namespace vector_rate_detail {
namespace {

constexpr ComponentBitsTable make_component_bits() {
    ComponentBitsTable table{};
    for (int f_code = 0; f_code <= 9; ++f_code) {
        for (int d = -kTabledReach; d < kTabledReach; ++d) {
            table[static_cast<std::size_t>(f_code)][static_cast<std::size_t>(d + kTabledReach)] =
                static_cast<std::uint8_t>(f_code == 0 ? unbounded_component_bits(d)
                                                      : vector_component_bits(d, f_code));
        }
    }
    return table;
}

}  // namespace

constinit const ComponentBitsTable kComponentBits = make_component_bits();

}  // namespace vector_rate_detail

VectorRate::VectorRate(double lambda, std::array<std::int32_t, 2> f_codes)
    : lambda_q8_(static_cast<std::int32_t>(std::lround(lambda * 256.0))), f_codes_(f_codes) {}

int vector_rate_detail::component_bits_beyond_table(int difference, std::int32_t f_code) {
    return f_code == 0 ? unbounded_component_bits(difference)
                       : vector_component_bits(difference, f_code);
}

int mquant_of_target(float target_quant) {
    const long code = std::lround(std::clamp(target_quant, 1.0f, 31.0f));
    return kNonLinearQuantiserScale[static_cast<std::size_t>(code)];
}

}  // namespace vomex
