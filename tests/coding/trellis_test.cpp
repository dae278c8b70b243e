#include "coding/trellis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "coding/run_level_bits.h"
#include "coding/vlc_writer.h"
#include "config/encoder_settings.h"
#include "dsp/cpu_features.h"
#include "dsp/kernels.h"
#include "dsp/quant_tables.h"
#include "io/bit_writer.h"
#include "trellis_search.h"
#include "vlc_test_bits.h"

namespace vomex {
namespace {

using trellis_test::Block;
using trellis_test::Random;

enum class Shape { dense, sparse, isolated_ones, one_big_level, escapes, scan_end, saturated };

// Coefficients (raster order) of one kind of block, `step` about one quantizer step.
Block make_coefficients(Shape shape, Random& random, const ScanOrder& scan, int step) {
    Block c{};
    const auto at = [&](int scan_index) -> std::int16_t& {
        return c[scan[static_cast<std::size_t>(scan_index)]];
    };
    const auto clamp = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -2048, 2047)); };
    switch (shape) {
        case Shape::dense:
            for (int i = 0; i < 64; ++i) {
                const int spread = std::max(1, 6 * step * (64 - i) / 64);
                at(i) = clamp(random.next(-spread, spread));
            }
            break;
        case Shape::sparse:
            for (int n = random.next(1, 6); n > 0; --n)
                at(random.next(0, 62)) = clamp(random.next(-3 * step, 3 * step));
            break;
        case Shape::isolated_ones:
            for (int n = random.next(1, 4); n > 0; --n)
                at(random.next(0, 62)) = clamp((random.next(0, 1) ? 1 : -1) * step * 5 / 4);
            break;
        case Shape::one_big_level:
            at(random.next(0, 63)) = clamp(random.next(-2047, 2047));
            break;
        case Shape::escapes:
            // Long runs and levels beyond every table's reach.
            for (int i = random.next(0, 20); i < 64; i += random.next(10, 40))
                at(i) = clamp(random.next(6 * step, 60 * step) * (random.next(0, 1) ? 1 : -1));
            break;
        case Shape::scan_end:
            for (int i = 56; i < 64; ++i) {
                if (random.next(0, 2) == 0) at(i) = clamp(random.next(-2 * step, 2 * step));
            }
            break;
        case Shape::saturated:
            for (int i = 0; i < 64; i += random.next(1, 8))
                at(i) = random.next(0, 1) ? 32000 : -32000;
            break;
    }
    return c;
}

struct TableCase {
    std::string name;
    bool intra;
    int intra_vlc_format;
    bool alternate;
};

std::string case_name(const testing::TestParamInfo<TableCase>& info) {
    return info.param.name;
}

class TrellisTable : public ::testing::TestWithParam<TableCase> {
  protected:
    DspKernels kernels = make_dsp_kernels(detect_cpu_features());
    QuantTables tables = build_quant_tables(kDefaultIntraMatrix, kDefaultNonIntraMatrix);

    Block plain_levels(const Block& coefficients, int dc_precision, int mquant) {
        Block levels{};
        int all_zero = 0;
        if (GetParam().intra) {
            kernels.quantize_intra(tables, coefficients.data(), levels.data(), dc_precision,
                                   mquant);
        } else {
            kernels.quantize_non_intra(tables, coefficients.data(), levels.data(), mquant,
                                       all_zero);
        }
        return levels;
    }

    BlockRdCost cost(const BlockQuantization& q, int dc_precision, const Block& coefficients,
                     const Block& levels) {
        const TableCase& c = GetParam();
        return c.intra ? intra_block_cost(kernels, q, c.intra_vlc_format, dc_precision,
                                          coefficients.data(), levels.data())
                       : non_intra_block_cost(kernels, q, coefficients.data(), levels.data());
    }

    // Chosen levels; `coded` is what the non-intra chooser returned.
    Block chosen_levels(const BlockQuantization& q, int dc_precision, double lambda,
                        const Block& coefficients, Block levels, bool& coded) {
        const TableCase& c = GetParam();
        if (c.intra) {
            const int bits = choose_intra_levels(kernels, q, c.intra_vlc_format, dc_precision,
                                                 lambda, coefficients.data(), levels.data());
            EXPECT_EQ(bits, intra_ac_bits(kernels, levels.data(), q.scan, c.intra_vlc_format));
            coded = true;
        } else {
            coded = choose_non_intra_levels(kernels, q, lambda, coefficients.data(), levels.data());
        }
        return levels;
    }

    // Calls check(shape, mquant, n) for 40 blocks n of every shape at every
    // quantizer of the table, under a trace that names the block.
    template <class Check>
    static void for_each_table_block(Check&& check) {
        for (Shape shape : {Shape::dense, Shape::sparse, Shape::isolated_ones, Shape::one_big_level,
                            Shape::escapes, Shape::scan_end, Shape::saturated}) {
            for (int mquant : {1, 2, 5, 12, 24, 56, 112}) {
                for (int n = 0; n < 40; ++n) {
                    SCOPED_TRACE("shape " + std::to_string(static_cast<int>(shape)) + " mquant " +
                                 std::to_string(mquant) + " block " + std::to_string(n));
                    check(shape, mquant, n);
                }
            }
        }
    }

    // The bits the block writer puts out for these levels, without the DC.
    int written_bits(const Block& levels, const ScanOrder& scan) {
        GopBuffer buffer(512);  // one block: the default size is a whole GOP
        if (GetParam().intra) {
            DcPredictors predictors;
            predictors.luminance = levels[0];  // a zero differential: size code only
            put_intra_block(kernels, buffer, BlockLevels(levels), 1, GetParam().intra_vlc_format,
                            scan, predictors);
            return static_cast<int>(vlc_test::bits_of(buffer).size()) -
                   kDctDcSizeLuminance[0].length;
        }
        if (std::all_of(levels.begin(), levels.end(), [](int v) { return v == 0; })) return 0;
        put_non_intra_block(kernels, buffer, BlockLevels(levels), scan);
        return static_cast<int>(vlc_test::bits_of(buffer).size());
    }
};

// Every shape at several quantizers: never worse than the plain levels in
// D + lambda R, fewer bits wherever the distortion did not fall, each level
// the plain one, one step nearer zero or zero, the DC kept, and the counted
// bits those the writer puts out. Over the table the trellis must gain.
TEST_P(TrellisTable, NeverCostsMoreThanPlainQuantization) {
    const TableCase& c = GetParam();
    const ScanOrder& scan = scan_order(c.alternate);
    Random random(c.intra ? 7u + static_cast<unsigned>(c.intra_vlc_format) : 3u);
    double plain_total = 0;
    double chosen_total = 0;
    int changed = 0;
    for_each_table_block([&](Shape shape, int mquant, int n) {
        const int dc_precision = n % 4;
        const BlockQuantization q{tables, scan, mquant};
        const double lambda = trellis_lambda(mquant, c.intra, 1.0f);
        const Block coefficients = make_coefficients(shape, random, scan, mquant * 2);
        const Block plain = plain_levels(coefficients, dc_precision, mquant);
        bool coded = false;
        const Block chosen = chosen_levels(q, dc_precision, lambda, coefficients, plain, coded);

        const BlockRdCost p = cost(q, dc_precision, coefficients, plain);
        const BlockRdCost t = cost(q, dc_precision, coefficients, chosen);
        ASSERT_LE(t.cost(lambda), p.cost(lambda));
        if (t.distortion >= p.distortion) {
            EXPECT_LE(t.bits, p.bits);
        }
        EXPECT_EQ(t.bits, written_bits(chosen, scan));
        EXPECT_EQ(p.bits, written_bits(plain, scan));
        if (!c.intra) {
            EXPECT_EQ(coded,
                      std::any_of(chosen.begin(), chosen.end(), [](int v) { return v != 0; }));
        } else {
            EXPECT_EQ(chosen[0], plain[0]);
        }
        for (int k = c.intra ? 1 : 0; k < 64; ++k) {
            const int a = plain[static_cast<std::size_t>(k)];
            const int b = chosen[static_cast<std::size_t>(k)];
            EXPECT_TRUE(b == a || b == 0 || (b * a > 0 && std::abs(b) == std::abs(a) - 1))
                << "position " << k << ": " << a << " -> " << b;
        }
        if (shape != Shape::saturated) {
            plain_total += p.cost(lambda);
            chosen_total += t.cost(lambda);
        }
        changed += chosen != plain ? 1 : 0;
    });
    EXPECT_LT(chosen_total, plain_total);
    EXPECT_GT(changed, 100);
}

INSTANTIATE_TEST_SUITE_P(Blocks, TrellisTable,
                         ::testing::Values(TableCase{"NonIntraZigzag", false, 0, false},
                                           TableCase{"NonIntraAlternate", false, 0, true},
                                           TableCase{"IntraTableZeroZigzag", true, 0, false},
                                           TableCase{"IntraTableOneZigzag", true, 1, false},
                                           TableCase{"IntraTableZeroAlternate", true, 0, true},
                                           TableCase{"IntraTableOneAlternate", true, 1, true}),
                         case_name);

// The intra floor never lies above what a level choice of the trellis's kind
// costs at the decision's lambda: the plain levels, and the chosen ones at the
// trellis's own lambda. Coefficient 63 is zero, so mismatch control can only
// add distortion. Over the table it is no empty bound either.
class IntraTrellisTable : public TrellisTable {};

TEST_P(IntraTrellisTable, CostFloorIsBelowTheLevelsChosen) {
    const TableCase& c = GetParam();
    const ScanOrder& scan = scan_order(c.alternate);
    Random random(23u + static_cast<unsigned>(c.intra_vlc_format));
    double floor_total = 0;
    double chosen_total = 0;
    for_each_table_block([&](Shape shape, int mquant, int n) {
        const int dc_precision = n % 4;
        const BlockQuantization q{tables, scan, mquant};
        const double lambda = sse_lambda(mquant, n % 3 == 0 ? 0.25f : 1.0f);
        Block coefficients = make_coefficients(shape, random, scan, mquant * 2);
        coefficients[63] = 0;
        const Block plain = plain_levels(coefficients, dc_precision, mquant);
        bool coded = false;
        const Block chosen = chosen_levels(q, dc_precision, trellis_lambda(mquant, true, 1.0f),
                                           coefficients, plain, coded);
        const double floor = intra_levels_cost_floor(kernels, q, c.intra_vlc_format, dc_precision,
                                                     lambda, coefficients.data(), plain.data());
        // Equal where the floor is reached, up to the order of the sums.
        const double rounding = 1e-9 * std::max(floor, 1.0);
        const double chosen_cost = cost(q, dc_precision, coefficients, chosen).cost(lambda);
        EXPECT_LE(floor, chosen_cost + rounding);
        EXPECT_LE(floor, cost(q, dc_precision, coefficients, plain).cost(lambda) + rounding);
        if (shape != Shape::saturated) {
            floor_total += floor;
            chosen_total += chosen_cost;
        }
    });
    EXPECT_GT(floor_total, 0.5 * chosen_total);
}

INSTANTIATE_TEST_SUITE_P(Blocks, IntraTrellisTable,
                         ::testing::Values(TableCase{"TableZeroZigzag", true, 0, false},
                                           TableCase{"TableOneZigzag", true, 1, false},
                                           TableCase{"TableZeroAlternate", true, 0, true},
                                           TableCase{"TableOneAlternate", true, 1, true}),
                         case_name);

// On blocks of a few levels, the programme finds what trying every
// combination of candidates finds. Coefficient 63 is zero, so the mismatch
// control the programme leaves out moves a cost by at most 1. Where a bit is
// worth next to nothing (lambda 0.01, as below the quantizer floor) the levels
// are each at their least error instead, which may differ from the search's
// only in ties: by no more than lambda times their bits.
TEST_P(TrellisTable, MatchesExhaustiveSearchOnSparseBlocks) {
    const TableCase& c = GetParam();
    const ScanOrder& scan = scan_order(c.alternate);
    Random random(11u + static_cast<unsigned>(c.intra_vlc_format));
    int blocks_checked = 0;
    // Non-intra blocks keep their plain levels below the programme's least
    // mquant (at a lambda that is not tiny).
    const int finest = c.intra ? 2 : kNonIntraProgrammeLeastMquant;
    for (const bool tiny : {false, true}) {
        for (int mquant : {finest, 8, 20, 48}) {
            for (int n = 0; n < 60; ++n) {
                SCOPED_TRACE("mquant " + std::to_string(mquant) + " block " + std::to_string(n) +
                             (tiny ? " tiny lambda" : ""));
                const BlockQuantization q{tables, scan, mquant};
                const double lambda = tiny ? 0.01 : trellis_lambda(mquant, c.intra, 1.0f);
                Block coefficients = make_coefficients(n % 3 == 0 ? Shape::scan_end : Shape::sparse,
                                                       random, scan, 3 * mquant);
                coefficients[63] = 0;
                const Block plain = plain_levels(coefficients, 1, mquant);
                std::vector<int> positions;
                for (int k = c.intra ? 1 : 0; k < 64; ++k)
                    if (plain[static_cast<std::size_t>(k)] != 0) positions.push_back(k);
                if (positions.empty() || positions.size() > 6) continue;
                ++blocks_checked;

                const double best =
                    trellis_test::exhaustive_search(plain, positions, [&](const Block& levels) {
                        return cost(q, 1, coefficients, levels).cost(lambda);
                    }).best;
                bool coded = false;
                const Block chosen = chosen_levels(q, 1, lambda, coefficients, plain, coded);
                const BlockRdCost chosen_cost = cost(q, 1, coefficients, chosen);
                const double ties = tiny ? lambda * chosen_cost.bits : 0.0;
                EXPECT_LE(chosen_cost.cost(lambda), best + 1.0 + ties + 1e-9);
            }
        }
    }
    EXPECT_GT(blocks_checked, 120);
}

// Below the programme's least mquant a non-intra block keeps its plain
// levels, unless a bit is worth next to nothing: then each level is at its
// least error, which a dense block of small levels always moves somewhere.
// From that mquant up the programme weighs them.
TEST(Trellis, NonIntraProgrammeRunsFromItsLeastQuantizer) {
    const QuantTables tables = build_quant_tables(kDefaultIntraMatrix, kDefaultNonIntraMatrix);
    const DspKernels kernels = make_dsp_kernels(detect_cpu_features());
    Random random(5u);
    const auto blocks_changed = [&](int mquant, double lambda) {
        int changed = 0;
        for (int n = 0; n < 40; ++n) {
            const Block coefficients =
                make_coefficients(Shape::dense, random, kZigzagScan, 2 * mquant);
            Block plain{};
            int all_zero = 0;
            kernels.quantize_non_intra(tables, coefficients.data(), plain.data(), mquant, all_zero);
            Block levels = plain;
            choose_non_intra_levels(kernels, {tables, kZigzagScan, mquant}, lambda,
                                    coefficients.data(), levels.data());
            changed += levels != plain ? 1 : 0;
        }
        return changed;
    };
    struct Case {
        int mquant;
        double lambda;
        bool moves;
    };
    for (const Case& c : {Case{1, trellis_lambda(1, false, 1.0f), false},
                          Case{2, trellis_lambda(2, false, 1.0f), false},
                          Case{2, trellis_lambda(2, false, 0.25f), false}, Case{1, 0.001, true},
                          Case{2, 0.001, true},
                          Case{kNonIntraProgrammeLeastMquant,
                               trellis_lambda(kNonIntraProgrammeLeastMquant, false, 1.0f), true}}) {
        SCOPED_TRACE("mquant " + std::to_string(c.mquant) + " lambda " + std::to_string(c.lambda));
        const int changed = blocks_changed(c.mquant, c.lambda);
        if (c.moves) {
            EXPECT_GT(changed, 10);
        } else {
            EXPECT_EQ(changed, 0);
        }
    }
}

// A non-intra block whose only level buys less than its bits is not coded.
TEST(Trellis, DropsALoneSmallLevelOfANonIntraBlock) {
    const QuantTables tables = build_quant_tables(kDefaultIntraMatrix, kDefaultNonIntraMatrix);
    const DspKernels kernels = make_dsp_kernels(detect_cpu_features());
    const BlockQuantization q{tables, kZigzagScan, 8};
    Block coefficients{};
    // Level 1 reconstructs as 18 (error 16 instead of 196) but costs an escape
    // (run 40) and end of block: 26 bits.
    coefficients[kZigzagScan[40]] = 14;
    Block levels{};
    levels[kZigzagScan[40]] = 1;
    EXPECT_FALSE(choose_non_intra_levels(kernels, q, trellis_lambda(8, false, 1.0f),
                                         coefficients.data(), levels.data()));
    EXPECT_EQ(levels, Block{});
    // Without a rate term the level stays: it lowers the distortion.
    levels[kZigzagScan[40]] = 1;
    EXPECT_TRUE(choose_non_intra_levels(kernels, q, 0.0, coefficients.data(), levels.data()));
    EXPECT_EQ(levels[kZigzagScan[40]], 1);
}

// At a prohibitive lambda every level goes, wherever it lies in the block and
// whatever the scan; an intra block keeps only its DC.
TEST(Trellis, EveryPositionIsConsidered) {
    const QuantTables tables = build_quant_tables(kDefaultIntraMatrix, kDefaultNonIntraMatrix);
    const DspKernels kernels = make_dsp_kernels(detect_cpu_features());
    for (const ScanOrder* scan : {&kZigzagScan, &kAlternateScan}) {
        for (int p = 0; p < 64; ++p) {
            SCOPED_TRACE("raster position " + std::to_string(p));
            const BlockQuantization q{tables, *scan, 4};
            Block coefficients{};
            coefficients[static_cast<std::size_t>(p)] = 300;
            Block levels{};
            levels[static_cast<std::size_t>(p)] = 5;
            EXPECT_FALSE(
                choose_non_intra_levels(kernels, q, 1e9, coefficients.data(), levels.data()));
            if (p == 0) continue;
            levels[0] = 7;
            levels[static_cast<std::size_t>(p)] = 5;
            choose_intra_levels(kernels, q, 1, 1, 1e9, coefficients.data(), levels.data());
            Block dc_only{};
            dc_only[0] = 7;
            EXPECT_EQ(levels, dc_only);
        }
    }
}

// The length tables hold the writer's codes plus the sign bit, 24 bits where
// a pair has no code.
TEST(RunLevelBits, FollowTheCodeTables) {
    EXPECT_EQ(kEscapeBits, 24);
    EXPECT_EQ(pair_bits(kRunLevelBitsTableZero, 0, 1), 3);
    EXPECT_EQ(pair_bits(kRunLevelBitsTableZero, 31, 1), 17);
    EXPECT_EQ(pair_bits(kRunLevelBitsTableZero, 32, 1), 24);
    EXPECT_EQ(pair_bits(kRunLevelBitsTableZero, 1, 19), 24);
    EXPECT_EQ(pair_bits(kRunLevelBitsTableOne, 0, 5), 6);
    EXPECT_EQ(pair_bits(kRunLevelBitsTableOne, 0, 41), 24);
    EXPECT_EQ(kRunLevelBitsTableZero.fewest_pair_bits, 3);
    EXPECT_EQ(kRunLevelBitsTableOne.fewest_pair_bits, 3);
    // Both tables give a longer run at least as many bits, which the pruning uses.
    EXPECT_EQ(kRunLevelBitsTableZero.longer_run_saving, 0);
    EXPECT_EQ(kRunLevelBitsTableOne.longer_run_saving, 0);
    EXPECT_EQ(kRunLevelBitsTableZero.end_of_block, 2);
    EXPECT_EQ(kRunLevelBitsTableOne.end_of_block, 4);
}

}  // namespace
}  // namespace vomex
