// Accuracy of the fixed-point transforms against the double-precision DCT:
// the IEEE 1180 procedure for the inverse, the same kind of measure for the
// forward transform. The figures asserted are those the fixed-point design
// reaches, tighter than the standard's limits, so a change in a rounding or
// saturating step shows up here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "dct_reference.h"
#include "dsp/kernels.h"

namespace vomex {
namespace {

// The portable transforms define the integers; the path checker holds the
// others to them.
const DspKernels kDct = portable_dsp_kernels();

using test::DoubleBlock;

struct ErrorStats {
    int peak = 0;
    double worst_sample_mse = 0;
    double overall_mse = 0;
    double worst_sample_mean = 0;  // largest magnitude of a per-position mean
    double overall_mean = 0;
};

class ErrorAccumulator {
  public:
    void add(int position, int error) {
        sum_[position] += error;
        sum_sq_[position] += static_cast<double>(error) * error;
        peak_ = std::max(peak_, std::abs(error));
    }

    ErrorStats finish(int blocks) const {
        ErrorStats s;
        s.peak = peak_;
        double total = 0, total_sq = 0;
        for (int i = 0; i < 64; ++i) {
            s.worst_sample_mse = std::max(s.worst_sample_mse, sum_sq_[i] / blocks);
            s.worst_sample_mean = std::max(s.worst_sample_mean, std::abs(sum_[i] / blocks));
            total += sum_[i];
            total_sq += sum_sq_[i];
        }
        s.overall_mse = total_sq / (64.0 * blocks);
        s.overall_mean = total / (64.0 * blocks);
        return s;
    }

  private:
    std::array<double, 64> sum_{};
    std::array<double, 64> sum_sq_{};
    int peak_ = 0;
};

constexpr int kBlocks = 10000;

struct Ieee1180Case {
    int low;
    int high;
    int sign;
};

// One run of the IEEE 1180 procedure: the generator restarts from seed 1, the
// coefficients are the rounded and clipped double DCT of the random blocks
// (negated for sign -1), and the kernel's output and the rounded double
// inverse, both clipped to [-256, 255], are compared sample by sample.
ErrorStats run_ieee1180(const Ieee1180Case& c) {
    test::Ieee1180Random random(1);
    ErrorAccumulator acc;
    for (int b = 0; b < kBlocks; ++b) {
        DoubleBlock samples;
        for (double& v : samples) v = c.sign * random.next(c.low, c.high);
        const DoubleBlock reference_coefficients = test::reference_fdct(samples);
        alignas(16) std::int16_t coefficients[64];
        DoubleBlock exact;
        for (int i = 0; i < 64; ++i) {
            coefficients[i] =
                static_cast<std::int16_t>(test::round_clip(reference_coefficients[i], -2048, 2047));
            exact[i] = coefficients[i];
        }
        const DoubleBlock reference = test::reference_idct(exact);
        alignas(16) std::int16_t out[64];
        kDct.idct_s16(coefficients, out);
        for (int i = 0; i < 64; ++i) {
            const int expected = test::round_clip(reference[i], -256, 255);
            const int actual = std::clamp<int>(out[i], -256, 255);
            acc.add(i, actual - expected);
        }
    }
    const ErrorStats s = acc.finish(kBlocks);
    std::printf("  [-%d, %d] sign %+d: peak %d, mse %.4f / %.4f, mean %.4f / %.4f\n", c.low, c.high,
                c.sign, s.peak, s.worst_sample_mse, s.overall_mse, s.worst_sample_mean,
                s.overall_mean);
    return s;
}

class InverseIeee1180 : public ::testing::TestWithParam<Ieee1180Case> {};

// The design reaches peak 1, worst per-sample MSE 0.0100, overall MSE 0.0072,
// worst per-sample mean 0.0025 and overall mean 0.0002 (IEEE 1180 limits: 1,
// 0.06, 0.02, 0.015, 0.0015). Per-position means move by a few 0.0001 with
// the way the double reference breaks exact ties, hence the margin on the
// worst per-sample mean.
TEST_P(InverseIeee1180, ReachesTheDesignAccuracy) {
    const ErrorStats s = run_ieee1180(GetParam());
    EXPECT_LE(s.peak, 1);
    EXPECT_LT(s.worst_sample_mse, 0.01005);
    EXPECT_LT(s.overall_mse, 0.00725);
    EXPECT_LT(s.worst_sample_mean, 0.0030);
    EXPECT_LT(std::abs(s.overall_mean), 0.00025);
}

INSTANTIATE_TEST_SUITE_P(RangesAndSigns, InverseIeee1180,
                         ::testing::Values(Ieee1180Case{256, 255, 1}, Ieee1180Case{256, 255, -1},
                                           Ieee1180Case{5, 5, 1}, Ieee1180Case{5, 5, -1}));

// On [-300, 300] the 16-bit intermediates saturate; the peak error of the
// fixed-point design there is 45, which pins down the saturating steps.
TEST(InverseIeee1180Saturation, PeakErrorIs45OnTheWideRange) {
    for (int sign : {1, -1}) {
        EXPECT_EQ(run_ieee1180({300, 300, sign}).peak, 45) << "sign " << sign;
    }
}

// Against the double DCT rounded to integers, over samples in [-255, 255]:
// peak error 1, mean square error about 0.025, mean error about -0.004.
TEST(ForwardPrecision, MatchesTheRoundedDoubleDct) {
    test::Ieee1180Random random(1);
    ErrorAccumulator acc;
    for (int b = 0; b < kBlocks; ++b) {
        alignas(16) std::int16_t samples[64];
        DoubleBlock exact;
        for (int i = 0; i < 64; ++i) {
            samples[i] = static_cast<std::int16_t>(random.next(255, 255));
            exact[i] = samples[i];
        }
        const DoubleBlock reference = test::reference_fdct(exact);
        alignas(16) std::int16_t out[64];
        kDct.fdct_s16(samples, out);
        for (int i = 0; i < 64; ++i) {
            acc.add(i, out[i] - static_cast<int>(test::round_half_away(reference[i])));
        }
    }
    const ErrorStats s = acc.finish(kBlocks);
    std::printf("  forward: peak %d, mse %.4f, mean %.4f\n", s.peak, s.overall_mse, s.overall_mean);
    EXPECT_LE(s.peak, 1);
    EXPECT_NEAR(s.overall_mse, 0.025, 0.005);
    EXPECT_NEAR(s.overall_mean, -0.004, 0.002);
}

}  // namespace
}  // namespace vomex
