// An intra block always ends with an end of block, even when the trellis
// drops every AC level: the empty path pays those bits like any other. The
// blocks here are the close calls, where the empty path lies within lambda
// times the end of block of the cheapest levels, checked against trying every
// combination of candidates.
#include <gtest/gtest.h>

#include <algorithm>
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

struct FormatCase {
    int intra_vlc_format;
    bool alternate;
};

TEST(IntraTrellisEmptyPath, CloseCallsMatchExhaustiveSearch) {
    const DspKernels kernels = make_dsp_kernels(detect_cpu_features());
    const QuantTables tables = build_quant_tables(kDefaultIntraMatrix, kDefaultNonIntraMatrix);
    for (const FormatCase format :
         {FormatCase{0, false}, FormatCase{1, false}, FormatCase{0, true}, FormatCase{1, true}}) {
        const ScanOrder& scan = scan_order(format.alternate);
        Random random(41u + static_cast<unsigned>(format.intra_vlc_format));
        int close_calls = 0;
        int dropped_levels_win = 0;
        for (int mquant : {2, 6, 16, 40}) {
            const BlockQuantization q{tables, scan, mquant};
            const double lambda = trellis_lambda(mquant, true, 1.0f);
            for (int n = 0; n < 3000; ++n) {
                SCOPED_TRACE("format " + std::to_string(format.intra_vlc_format) + " alternate " +
                             std::to_string(format.alternate) + " mquant " +
                             std::to_string(mquant) + " block " + std::to_string(n));
                // A DC and a few AC coefficients of one to three steps, where
                // dropping them all is a near thing.
                Block coefficients{};
                coefficients[0] = static_cast<std::int16_t>(random.next(-800, 800));
                const int ac_step = std::max(1, mquant * 2);
                for (int a = random.next(1, 4); a > 0; --a) {
                    const int magnitude = random.next(ac_step / 2, 3 * ac_step);
                    coefficients[scan[static_cast<std::size_t>(random.next(1, 40))]] =
                        static_cast<std::int16_t>(random.next(0, 1) ? magnitude : -magnitude);
                }
                Block plain{};
                kernels.quantize_intra(tables, coefficients.data(), plain.data(), 1, mquant);
                std::vector<int> positions;
                for (int k = 1; k < 64; ++k)
                    if (plain[static_cast<std::size_t>(k)] != 0) positions.push_back(k);
                if (positions.empty()) continue;

                const auto cost_of = [&](const Block& levels) {
                    return intra_block_cost(kernels, q, format.intra_vlc_format, 1,
                                            coefficients.data(), levels.data())
                        .cost(lambda);
                };
                const trellis_test::SearchResult search =
                    trellis_test::exhaustive_search(plain, positions, cost_of);
                Block no_ac{};
                const int eob_bits = intra_block_cost(kernels, q, format.intra_vlc_format, 1,
                                                      coefficients.data(), no_ac.data())
                                         .bits;
                if (search.all_zero - search.best > lambda * eob_bits ||
                    search.all_zero <= search.best)
                    continue;
                ++close_calls;
                if (search.best < cost_of(plain)) ++dropped_levels_win;

                Block chosen = plain;
                const int bits = choose_intra_levels(kernels, q, format.intra_vlc_format, 1, lambda,
                                                     coefficients.data(), chosen.data());
                EXPECT_EQ(bits, intra_block_cost(kernels, q, format.intra_vlc_format, 1,
                                                 coefficients.data(), chosen.data())
                                    .bits);
                // Mismatch control, which the programme leaves out, moves a
                // cost by at most 1 (coefficient 63 is zero).
                EXPECT_LE(cost_of(chosen), search.best + 1.0 + 1e-9);
            }
        }
        // The table must hold close calls where the programme's own choice
        // (not the plain levels) is the one to beat.
        EXPECT_GT(close_calls, 50) << format.intra_vlc_format;
        EXPECT_GT(dropped_levels_win, 10) << format.intra_vlc_format;
    }
}

}  // namespace
}  // namespace vomex
