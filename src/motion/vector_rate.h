// The rate term of the -hq motion search: what a vector costs to code as its
// difference from the predictor a decoder holds, in bits from the motion_code
// and motion_residual lengths, priced in SAD units by the picture's Lagrange
// multiplier. Without -hq every price is zero and the searches compare SADs
// only, as designed.
//
// Vectors and differences are in half samples. Everything here is a pure
// value or function, safe from any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "coding/motion_vectors.h"
#include "coding/picture_records.h"
#include "coding/vlc_tables.h"
#include "motion/f_code.h"

namespace vomex {

// Bits of one component difference at `f_code` (1 ... 9): motion_code with its
// sign, and motion_residual when the code is not zero; after the wrap that the
// vector coder applies.
constexpr int vector_component_bits(int difference, int f_code) {
    const VectorComponentCode code = vector_component_code(difference, f_code);
    if (code.motion_code == 0) return kMotionCode[0].length;
    const int magnitude = code.motion_code < 0 ? -code.motion_code : code.motion_code;
    return kMotionCode[static_cast<std::size_t>(magnitude)].length + 1 + (f_code - 1);
}

// Bits of a component difference coded at the smallest f_code that holds it:
// the price used before a picture's f_codes can be known.
constexpr int unbounded_component_bits(int difference) {
    return vector_component_bits(difference,
                                 tight_f_code(std::min(difference, 0), std::max(difference, 0)));
}

namespace vector_rate_detail {

// Component differences within this many half samples either side of zero
// have their bits looked up: the motion searches price every candidate they
// visit, and working each code out afresh was 2.3 % of a -hq run's instructions
// (callgrind, book576 at 5000 kbit/s). Others are worked out. The lookup is
// inline: as a call it was another 2 %.
inline constexpr int kTabledReach = 512;

// [f_code 0 ... 9][difference + kTabledReach]; f_code 0 prices each
// difference at the smallest f_code that holds it. At most 20 bits.
using ComponentBitsTable = std::array<std::array<std::uint8_t, 2 * kTabledReach>, 10>;
extern const ComponentBitsTable kComponentBits;

// The bits of a difference beyond the table's reach.
int component_bits_beyond_table(int difference, std::int32_t f_code);

inline int component_bits(int difference, std::int32_t f_code) {
    const auto index = static_cast<unsigned>(difference + kTabledReach);
    if (index < 2 * kTabledReach) return kComponentBits[static_cast<std::size_t>(f_code)][index];
    return component_bits_beyond_table(difference, f_code);
}

}  // namespace vector_rate_detail

// What motion estimation prices in SAD units per bit, relative to the
// Lagrange multiplier shared by every rate-distortion decision.
inline constexpr double kMotionLambdaScale = 1.0;

// The exchange rate of one direction of one picture: lambda in SAD units per
// bit, and the f_codes the differences are priced at (0: each difference at
// the smallest f_code that holds it, while the picture's are not known yet).
class VectorRate {
  public:
    // No rate term: every price is zero.
    VectorRate() = default;
    // lambda >= 0; f_codes 0 or 1 ... 9 (horizontal, vertical).
    VectorRate(double lambda, std::array<std::int32_t, 2> f_codes);

    bool enabled() const { return lambda_q8_ > 0; }
    // Bits of the difference vector.
    int bits(MotionVector difference) const {
        return vector_rate_detail::component_bits(difference.x, f_codes_[0]) +
               vector_rate_detail::component_bits(difference.y, f_codes_[1]);
    }
    // lambda x bits, rounded to whole SAD units; zero without a rate term.
    std::int32_t price_of_bits(int bits) const { return (bits * lambda_q8_ + 128) >> 8; }

  private:
    std::int32_t lambda_q8_ = 0;  // lambda in 1/256 SAD units per bit
    std::array<std::int32_t, 2> f_codes_{};
};

// The price of the vectors of one direction of one macroblock: the bits of
// each vector's difference from `predictor`. In a P-picture the zero vector
// codes no vector at all (the macroblock is skipped or coded without motion
// compensation), so there it is free.
class VectorPrice {
  public:
    VectorPrice() = default;  // no rate term
    VectorPrice(const VectorRate& rate, MotionVector predictor, bool zero_is_free)
        : rate_(&rate), predictor_(predictor), zero_is_free_(zero_is_free) {}

    bool enabled() const { return rate_ != nullptr && rate_->enabled(); }
    // The bits of `vector` (zero for a free zero vector or without a rate term).
    int bits(MotionVector vector) const {
        if (rate_ == nullptr || (zero_is_free_ && vector == MotionVector{})) return 0;
        return rate_->bits({static_cast<std::int16_t>(vector.x - predictor_.x),
                            static_cast<std::int16_t>(vector.y - predictor_.y)});
    }
    std::int32_t of(MotionVector vector) const {
        return enabled() ? rate_->price_of_bits(bits(vector)) : 0;
    }

  private:
    const VectorRate* rate_ = nullptr;
    MotionVector predictor_;
    bool zero_is_free_ = false;
};

// The quantiser_scale (mquant) the rows of a picture with this real-valued
// target quantiser mostly code with: the nearest quantiser_scale_code in
// 1 ... 31 on the non-linear scale.
int mquant_of_target(float target_quant);

}  // namespace vomex
