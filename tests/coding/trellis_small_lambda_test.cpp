// Small lambdas, as a picture the rate control wanted finer than the quantizer
// floor gets them: just above where a bit is worth next to nothing, the bits
// still decide between levels, and the levels chosen must be what trying
// every combination finds, intra and non-intra alike.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "coding/trellis.h"
#include "config/encoder_settings.h"
#include "dsp/cpu_features.h"
#include "dsp/kernels.h"
#include "dsp/quant_tables.h"
#include "trellis_search.h"

namespace vomex {
namespace {

using trellis_test::Block;
using trellis_test::Random;

TEST(TrellisSmallLambda, MatchesExhaustiveSearchJustAboveTheNearestLevels) {
    const DspKernels kernels = make_dsp_kernels(detect_cpu_features());
    const QuantTables tables = build_quant_tables(kDefaultIntraMatrix, kDefaultNonIntraMatrix);
    const ScanOrder& scan = scan_order(false);
    int checked = 0;
    for (const bool intra : {false, true}) {
        Random random(intra ? 61u : 67u);
        for (const double lambda : {0.03, 0.06, 0.1, 0.15, 0.2}) {
            for (int mquant : {1, 2, 3, 4, 6, 8, 12, 20, 48}) {
                // Non-intra blocks keep their plain levels below the
                // programme's least mquant.
                if (!intra && mquant < kNonIntraProgrammeLeastMquant) continue;
                const BlockQuantization q{tables, scan, mquant};
                for (int n = 0; n < 400; ++n) {
                    SCOPED_TRACE(std::string(intra ? "intra" : "non-intra") + " lambda " +
                                 std::to_string(lambda) + " mquant " + std::to_string(mquant) +
                                 " block " + std::to_string(n));
                    // A few levels of small magnitude, where a step nearer
                    // zero saves bits for little distortion.
                    Block coefficients{};
                    if (intra) coefficients[0] = static_cast<std::int16_t>(random.next(-500, 500));
                    if (n % 2 == 0) {
                        for (int a = random.next(1, 6); a > 0; --a) {
                            const int magnitude = random.next(mquant, 5 * mquant);
                            coefficients[scan[static_cast<std::size_t>(random.next(1, 50))]] =
                                static_cast<std::int16_t>(random.next(0, 1) ? magnitude
                                                                            : -magnitude);
                        }
                    } else {
                        // A level near half a step, then one whose run grows past
                        // its code table if the first is dropped.
                        const int first = random.next(1, 20);
                        const int second = first + random.next(4, 18);
                        coefficients[scan[static_cast<std::size_t>(first)]] =
                            static_cast<std::int16_t>(random.next(mquant * 3 / 4, 2 * mquant));
                        coefficients[scan[static_cast<std::size_t>(second)]] =
                            static_cast<std::int16_t>(-random.next(2 * mquant, 8 * mquant));
                        if (random.next(0, 1) != 0)
                            coefficients[scan[static_cast<std::size_t>(
                                first - random.next(0, first - 1))]] =
                                static_cast<std::int16_t>(random.next(mquant, 3 * mquant));
                    }
                    Block plain{};
                    int all_zero = 0;
                    if (intra)
                        kernels.quantize_intra(tables, coefficients.data(), plain.data(), 1,
                                               mquant);
                    else
                        kernels.quantize_non_intra(tables, coefficients.data(), plain.data(),
                                                   mquant, all_zero);
                    std::vector<int> positions;
                    for (int k = intra ? 1 : 0; k < 64; ++k)
                        if (plain[static_cast<std::size_t>(k)] != 0) positions.push_back(k);
                    if (positions.empty() || positions.size() > 6) continue;
                    ++checked;
                    const auto cost = [&](const Block& levels) {
                        return (intra ? intra_block_cost(kernels, q, 0, 1, coefficients.data(),
                                                         levels.data())
                                      : non_intra_block_cost(kernels, q, coefficients.data(),
                                                             levels.data()))
                            .cost(lambda);
                    };
                    const double best =
                        trellis_test::exhaustive_search(plain, positions, cost).best;
                    Block chosen = plain;
                    if (intra)
                        choose_intra_levels(kernels, q, 0, 1, lambda, coefficients.data(),
                                            chosen.data());
                    else
                        choose_non_intra_levels(kernels, q, lambda, coefficients.data(),
                                                chosen.data());
                    // Coefficient 63 is never set: mismatch control moves a cost by
                    // at most 1.
                    EXPECT_LE(cost(chosen), best + 1.0 + 1e-9);
                }
            }
        }
    }
    EXPECT_GT(checked, 5000);
}

}  // namespace
}  // namespace vomex
