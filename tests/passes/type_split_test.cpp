#include "passes/type_split.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vomex {
namespace {

// Pass-1 sizes of `pictures` pictures per type with the given mean bits.
TypeSizes sizes_of(std::array<std::int64_t, 3> mean_bits, std::array<std::int64_t, 3> pictures) {
    TypeSizes t;
    for (std::size_t k = 0; k < 3; ++k) {
        t.bits[k] = mean_bits[k] * pictures[k];
        t.pictures[k] = pictures[k];
    }
    return t;
}

TEST(TypeSplit, FactorsFollowHowMuchPredictionSuppliesInPassOne) {
    struct Case {
        const char* what;
        TypeSizes first_pass;
        float i, b;
    };
    const Case cases[] = {
        // Camera footage (book at 720x576): P costs 36 % of I, B 63 % of P.
        {"camera", sizes_of({280'000, 100'000, 63'000}, {19, 69, 162}),
         static_cast<float>(std::pow(100'000.0 / 280'000.0, kIntraExponent)),
         static_cast<float>(std::pow(63'000.0 / 100'000.0, -kBidirectionalExponent))},
        // Noise: prediction supplies nothing, every type stays near P.
        {"noise", sizes_of({300'000, 300'000, 290'000}, {2, 8, 20}), 1.0f,
         kLeastBidirectionalFactor},
        // P dearer than I (a scene cut inside the group): I no coarser than P.
        {"p dearer than i", sizes_of({100'000, 150'000, 90'000}, {2, 8, 20}), 1.0f,
         static_cast<float>(std::pow(0.6, -kBidirectionalExponent))},
        // A still picture: P and B almost free, both factors at their bounds.
        {"still", sizes_of({200'000, 1'000, 50}, {2, 8, 20}), kLeastIntraFactor,
         kMostBidirectionalFactor},
        // Only I- and B-pictures: B measured against I.
        {"no p", sizes_of({200'000, 0, 100'000}, {4, 0, 8}), 1.0f,
         static_cast<float>(std::pow(0.5, -kBidirectionalExponent))},
        // Intra only, and no statistics at all: nothing to derive from.
        {"intra only", sizes_of({200'000, 0, 0}, {4, 0, 0}), 1.0f, kLeastBidirectionalFactor},
        {"empty", TypeSizes{}, 1.0f, kLeastBidirectionalFactor},
    };
    for (const Case& c : cases) {
        const TypeFactors f = derived_type_factors(c.first_pass);
        EXPECT_NEAR(f.i, c.i, 1e-5) << c.what;
        EXPECT_FLOAT_EQ(f.p, 1.0f) << c.what;
        EXPECT_NEAR(f.b, c.b, 1e-5) << c.what;
    }
}

TEST(TypeSplit, CameraFootageGetsTheMeasuredOrdering) {
    // I finer than P, B coarser, within the bounds that measured best on
    // camera footage (I 0.85-0.9, B 1.2-1.35 of P).
    const TypeFactors f = derived_type_factors(sizes_of({280'000, 100'000, 63'000}, {1, 4, 10}));
    EXPECT_GT(f.i, 0.85f);
    EXPECT_LT(f.i, 0.9f);
    EXPECT_GT(f.b, 1.2f);
    EXPECT_LT(f.b, 1.35f);
}

}  // namespace
}  // namespace vomex
