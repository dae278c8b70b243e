#include "motion/vector_rate.h"

#include <algorithm>
#include <cmath>

#include "coding/rate_distortion.h"
#include "dsp/quant_tables.h"

namespace vomex {

VectorRate::VectorRate(double lambda, std::array<std::int32_t, 2> f_codes)
    : lambda_q8_(static_cast<std::int32_t>(std::lround(lambda * 256.0))), f_codes_(f_codes) {}

int VectorRate::bits(MotionVector difference) const {
    const auto component = [](int d, std::int32_t f_code) {
        return f_code == 0 ? unbounded_component_bits(d) : vector_component_bits(d, f_code);
    };
    return component(difference.x, f_codes_[0]) + component(difference.y, f_codes_[1]);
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
