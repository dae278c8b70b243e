/*
 * Turns the bits and picture counts of pass 1 into mean sizes per type, their ratios and then
 * bounded quantizer factors, an unusable ratio counting as 1.
 */
#include "passes/type_split.h"

#include <algorithm>
#include <cmath>

namespace vomex {
namespace {

double mean_size(const TypeSizes& t, PictureType type) {
    const std::size_t i = type_index(type);
    return t.pictures[i] > 0 ? static_cast<double>(t.bits[i]) / static_cast<double>(t.pictures[i])
                             : 0.0;
}

// a / b, or 1 where either says nothing.
double ratio_or_one(double a, double b) {
    return a > 0.0 && b > 0.0 ? a / b : 1.0;
}

}  // namespace

TypeFactors derived_type_factors(const TypeSizes& first_pass) {
    const double i = mean_size(first_pass, PictureType::I);
    const double p = mean_size(first_pass, PictureType::P);
    const double b = mean_size(first_pass, PictureType::B);
    const double r_p = ratio_or_one(p, i);
    const double r_b = ratio_or_one(b, p > 0.0 ? p : i);
    TypeFactors f;
    f.i = std::clamp(static_cast<float>(std::pow(r_p, kIntraExponent)), kLeastIntraFactor, 1.0f);
    f.p = 1.0f;
    // A B-picture half the size of P gives 0.5 ^ -0.5 = 1.41; a quarter gives 2, cut to 1.6.
    // Without B-pictures the ratio 1 is lifted to 1.05.
    f.b = std::clamp(static_cast<float>(std::pow(r_b, -kBidirectionalExponent)),
                     kLeastBidirectionalFactor, kMostBidirectionalFactor);
    return f;
}

}  // namespace vomex
