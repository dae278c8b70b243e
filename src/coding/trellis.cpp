#include "coding/trellis.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <limits>

#include "coding/run_level_bits.h"
#include "dsp/quant_arith.h"

namespace vomex {

namespace {

constexpr std::size_t at(int i) {
    return static_cast<std::size_t>(i);
}

// The block as the trellis sees it. Intra blocks (AC from scan index 1,
// intra reconstruction) and non-intra ones run as separate instantiations, so
// the per-coefficient work carries no test of the kind.
struct TrellisBlock {
    const DspKernels& kernels;
    const std::int16_t* coefficients;  // raster order
    const ScanOrder& scan;
    const RunLevelBits& bits;
    const std::int32_t* products;  // matrix entry * mquant, raster order
    std::int16_t dc_coefficient;   // intra: the DC as reconstructed
    int end_bits;                  // end of block and side bits of a coded block
    double lambda;
};

// What the exact cost of a path needs beyond the zeros: the squared errors of
// its levels minus their coefficients' squares (the zeros' share, which
// Choices::zero_energy counts), the bits of its pairs, and for mismatch control the
// low bit of its reconstructions' sum and its reconstruction at raster 63.
// No member initializers: the programme's node array is left uninitialized,
// since clearing it would cost more than many a block's whole programme.
struct PathSums {
    std::int64_t distortion_change;
    int bits;
    int parity;
    std::int16_t last_reconstruction;
};

// A path ending with its last non-zero level at choice `choice`. Its cost
// is counted over the block with every choice up to `choice` zero: what its
// levels change in D, plus lambda R. A path adds the same zeros' errors as any
// other from its choice on, so costs taken this way compare as the full ones
// do at every step, without being brought up to date at each.
struct Node {
    double cost;         // over zeros, of the choices up to `choice`
    int choice;          // -1 for the path without levels
    std::int16_t level;  // the level there
    int from;            // the node before, -1 for none
    PathSums sums;
};

// The scan positions with a plain level, the only ones with a choice; all
// other coefficients are zero on every path and add the same distortion to
// each, so the costs leave them out.
struct Choices {
    int count = 0;
    std::array<int, 64> position;  // scan index
    std::array<int, 64> raster;
    double zero_energy = 0;  // squared coefficients of all choices
};

template <bool kIntra>
std::int16_t reconstruction(const TrellisBlock& block, std::int16_t level, int raster) {
    return kIntra ? quant_arith::intra_ac_reconstruction(level, block.products[raster])
                  : quant_arith::non_intra_reconstruction(level, block.products[raster]);
}

double squared(double v) {
    return v * v;
}

template <bool kIntra>
Choices find_choices(const TrellisBlock& block, const std::int16_t* levels) {
    Choices choices;
    for (std::uint64_t mask = nonzero_scan_mask(block.kernels, block.scan, levels, kIntra ? 1 : 0);
         mask != 0; mask &= mask - 1) {
        const int i = std::countr_zero(mask);
        const int raster = block.scan[at(i)];
        const double c = block.coefficients[raster];
        choices.zero_energy += c * c;
        const auto k = at(choices.count++);
        choices.position[k] = i;
        choices.raster[k] = raster;
    }
    return choices;
}

// The scan index before the first coefficient a block codes.
template <bool kIntra>
constexpr int start_position() {
    return kIntra ? 0 : -1;
}

// A pair's bits: run zeros, then a level of `magnitude`, ending at scan index i.
template <bool kIntra>
int level_bits(const TrellisBlock& block, int i, int run, int magnitude) {
    return !kIntra && i == 0 && magnitude == 1 ? kFirstCoefficientBits
                                               : pair_bits(block.bits, run, magnitude);
}

// sums extended by a level at choice k, reconstructed as r, coded in `bits`.
PathSums extend_sums(PathSums sums, const TrellisBlock& block, const Choices& choices, int k,
                     std::int16_t r, int bits) {
    const int raster = choices.raster[at(k)];
    const std::int64_t c = block.coefficients[raster];
    sums.distortion_change += (c - r) * (c - r) - c * c;
    sums.bits += bits;
    sums.parity ^= r;
    if (raster == 63) sums.last_reconstruction = r;
    return sums;
}

// The dynamic programme's state: all nodes so far, and the paths that can
// still win (the path without levels first). The live paths are kept side by
// side with what each step reads of them, so a step touches no node but its
// own.
struct Trellis {
    std::array<Node, 65> nodes;
    int node_count = 1;
    int live_count = 1;
    std::array<int, 65> live;           // node ids
    std::array<double, 65> live_cost;   // the node's cost
    std::array<int, 65> live_position;  // scan index of the node's level
    // After the first pair (whose short form only the path without levels
    // can use), a pair costs between the table's shortest code and an escape:
    // lambda times that spread, and times the most bits a longer run saves.
    double spread;
    double run_saving;
    // The lowest cost among the live paths. Pruning keeps the cheapest path
    // (the newest one when it is the cheapest), so the next step's lowest is
    // this or the node it adds.
    double lowest = 0.0;
};

// Makes node `id` live at slot l.
void set_live(Trellis& t, int l, int id, int position) {
    t.live[at(l)] = id;
    t.live_cost[at(l)] = t.nodes[at(id)].cost;
    t.live_position[at(l)] = position;
}

// The cheapest node ending at choice k with a level of the plain one's sign
// and its magnitude or one less, from any live node, as the next node.
// plain_r is the plain level's reconstruction.
template <bool kIntra>
void add_best_node(const TrellisBlock& block, const Choices& choices, Trellis& t, int k,
                   std::int16_t plain, std::int16_t plain_r) {
    const int i = choices.position[at(k)];
    const int raster = choices.raster[at(k)];
    const double c = block.coefficients[raster];
    const int magnitude = std::abs(plain);
    double best_cost = std::numeric_limits<double>::max();
    int best_m = magnitude;
    int best_l = -1;
    std::int16_t best_r = 0;
    for (int m = magnitude; m >= std::max(1, magnitude - 1); --m) {
        const auto level = static_cast<std::int16_t>(plain < 0 ? -m : m);
        const std::int16_t r =
            m == magnitude ? plain_r : reconstruction<kIntra>(block, level, raster);
        // What the level changes in D against a zero there.
        const double distortion = squared(c - r) - squared(c);
        for (int l = 0; l < t.live_count; ++l) {
            const int run = i - t.live_position[at(l)] - 1;
            const int bits = level_bits<kIntra>(block, i, run, m);
            const double cost = t.live_cost[at(l)] + block.lambda * bits + distortion;
            if (cost < best_cost) {
                best_cost = cost;
                best_m = m;
                best_l = l;
                best_r = r;
            }
        }
    }
    const int from = t.live[at(best_l)];
    const int bits = level_bits<kIntra>(block, i, i - t.live_position[at(best_l)] - 1, best_m);
    Node& node = t.nodes[at(t.node_count)];
    node.cost = best_cost;
    node.choice = k;
    node.level = static_cast<std::int16_t>(plain < 0 ? -best_m : best_m);
    node.from = from;
    node.sums = extend_sums(t.nodes[at(from)].sums, block, choices, k, best_r, bits);
}

// Settles the node just added for choice k and drops the paths that can no
// longer win. From here on every path adds the same zeros, so a path is
// dropped for good when another can follow it with the same pairs for fewer
// bits: an older one (longer runs) costing no less than the new one, or any
// one trailing the cheapest by more than a pair's spread of bits.
// Runs once per choice: inlined, the live counts and costs stay in registers
// across the step (1.2 % fewer instructions of a -hq run than as a call).
[[gnu::always_inline]] inline void prune(const Choices& choices, Trellis& t, int k) {
    const double newest = t.nodes[at(t.node_count)].cost;
    const double lowest = std::min(t.lowest, newest);
    t.lowest = lowest;
    int kept = 1;
    for (int l = 1; l < t.live_count; ++l) {
        const double cost = t.live_cost[at(l)];
        if (cost < newest + t.run_saving && cost <= lowest + t.spread) {
            const auto to = at(kept++);
            t.live[to] = t.live[at(l)];
            t.live_cost[to] = cost;
            t.live_position[to] = t.live_position[at(l)];
        }
    }
    if (newest <= lowest + t.spread) set_live(t, kept++, t.node_count, choices.position[at(k)]);
    t.live_count = kept;
    ++t.node_count;
}

// Whether the path ending at node id keeps every plain level.
bool keeps_plain_levels(const Trellis& t, const Choices& choices, int id,
                        const std::int16_t* levels) {
    int kept = 0;
    for (; id > 0; id = t.nodes[at(id)].from) {
        const Node& n = t.nodes[at(id)];
        if (n.level != levels[choices.raster[at(n.choice)]]) return false;
        ++kept;
    }
    return kept == choices.count;
}

// D + lambda R of a path's levels (D without the coefficients that are zero on
// every path), with the mismatch control a decoder applies, which the
// programme leaves out. Every distortion term is a whole number well inside a
// double's exact range, so the sums are exact.
template <bool kIntra>
double exact_cost(const TrellisBlock& block, const Choices& choices, const PathSums& sums) {
    double distortion = choices.zero_energy + static_cast<double>(sums.distortion_change);
    const bool coded = kIntra || sums.bits > 0;
    if (!coded) return distortion;
    const int parity = (kIntra ? block.dc_coefficient : 0) ^ sums.parity;
    if ((parity & 1) == 0) {
        const double c = block.coefficients[63];
        const std::int16_t last = sums.last_reconstruction;
        distortion += squared(c - (last ^ 1)) - squared(c - last);
    }
    return distortion + block.lambda * (sums.bits + block.end_bits);
}

// The sums of the plain levels (every choice as it is), one choice at a time.
template <bool kIntra>
struct PlainPath {
    PathSums sums{0, 0, 0, 0};
    int previous = start_position<kIntra>();

    void add(const TrellisBlock& block, const Choices& choices, int k, std::int16_t level,
             std::int16_t reconstructed) {
        const int i = choices.position[at(k)];
        sums = extend_sums(sums, block, choices, k, reconstructed,
                           level_bits<kIntra>(block, i, i - previous - 1, std::abs(level)));
        previous = i;
    }
};

template <bool kIntra>
PathSums plain_sums(const TrellisBlock& block, const Choices& choices, const std::int16_t* levels) {
    PlainPath<kIntra> plain;
    for (int k = 0; k < choices.count; ++k) {
        const int raster = choices.raster[at(k)];
        plain.add(block, choices, k, levels[raster],
                  reconstruction<kIntra>(block, levels[raster], raster));
    }
    return plain.sums;
}

// The programme over the choices; writes the cheapest path's levels over the
// plain ones, or keeps the plain ones where mismatch control makes those
// cheaper. Returns the pair bits of the levels it leaves.
template <bool kIntra>
int run_trellis(const TrellisBlock& block, const Choices& choices, std::int16_t* levels) {
    Trellis t;
    t.nodes[0] = {0.0, -1, 0, -1, {}};
    set_live(t, 0, 0, start_position<kIntra>());
    t.spread = block.lambda * (kEscapeBits - block.bits.fewest_pair_bits);
    t.run_saving = block.lambda * block.bits.longer_run_saving;
    // The plain levels' sums are formed alongside: the chosen path leaves
    // them in most blocks, and this work overlaps the programme's own.
    PlainPath<kIntra> plain;
    for (int k = 0; k < choices.count; ++k) {
        const int raster = choices.raster[at(k)];
        const std::int16_t level = levels[raster];
        const std::int16_t r = reconstruction<kIntra>(block, level, raster);
        plain.add(block, choices, k, level, r);
        add_best_node<kIntra>(block, choices, t, k, level, r);
        prune(choices, t, k);
    }

    // End of block after the last level; a non-intra block without levels is
    // not coded and costs nothing.
    int chosen = 0;
    double lowest = std::numeric_limits<double>::max();
    for (int l = 0; l < t.live_count; ++l) {
        const int id = t.live[at(l)];
        const bool uncoded = id == 0 && !kIntra;
        const double cost = t.live_cost[at(l)] + (uncoded ? 0.0 : block.lambda * block.end_bits);
        if (cost < lowest) {
            lowest = cost;
            chosen = id;
        }
    }
    const PathSums& sums = t.nodes[at(chosen)].sums;
    if (keeps_plain_levels(t, choices, chosen, levels)) return sums.bits;
    if (exact_cost<kIntra>(block, choices, plain.sums) < exact_cost<kIntra>(block, choices, sums))
        return plain.sums.bits;
    for (int k = 0; k < choices.count; ++k) levels[choices.raster[at(k)]] = 0;
    for (int id = chosen; id > 0; id = t.nodes[at(id)].from)
        levels[choices.raster[at(t.nodes[at(id)].choice)]] = t.nodes[at(id)].level;
    return sums.bits;
}

// Whether one level's bits, with what it does to the next pair's run (two
// escapes at most), are worth less than one squared-error unit. Errors are
// whole numbers, so the programme's levels can then differ from each level at
// its own least error only where two errors tie.
bool bits_worth_next_to_nothing(double lambda) {
    return lambda * (2 * kEscapeBits) < 1.0;
}

// Each level at the least D + lambda R among its choices, the bits counted
// after the levels before: the programme's answer up to ties where a bit is
// worth next to nothing (a picture coded at the quantizer floor for a finer
// wish), at a fraction of its cost. Plain levels that are each strictly the
// nearest are that answer already; the callers keep those without asking. Like the programme, it
// keeps the plain levels where mismatch control makes those cheaper. Returns the pair bits of the
// levels it leaves.
template <bool kIntra>
int choose_nearest_levels(const TrellisBlock& block, const Choices& choices, std::int16_t* levels) {
    PathSums nearest{0, 0, 0, 0};
    std::array<std::int16_t, 64> chosen;  // by choice
    bool changed = false;
    int previous = start_position<kIntra>();
    for (int k = 0; k < choices.count; ++k) {
        const int i = choices.position[at(k)];
        const int raster = choices.raster[at(k)];
        const std::int16_t level = levels[raster];
        const int magnitude = std::abs(level);
        const double c = block.coefficients[raster];
        double best_cost = squared(c);
        int best_m = 0;
        std::int16_t best_r = 0;
        int best_bits = 0;
        for (int m = magnitude; m >= std::max(1, magnitude - 1); --m) {
            const auto candidate = static_cast<std::int16_t>(level < 0 ? -m : m);
            const std::int16_t r = reconstruction<kIntra>(block, candidate, raster);
            const int bits = level_bits<kIntra>(block, i, i - previous - 1, m);
            const double cost = squared(c - r) + block.lambda * bits;
            if (cost <= best_cost) {
                best_cost = cost;
                best_m = m;
                best_r = r;
                best_bits = bits;
            }
        }
        chosen[at(k)] = static_cast<std::int16_t>(level < 0 ? -best_m : best_m);
        changed = changed || best_m != magnitude;
        if (best_m > 0) {
            nearest = extend_sums(nearest, block, choices, k, best_r, best_bits);
            previous = i;
        }
    }
    if (!changed) return nearest.bits;
    const PathSums plain = plain_sums<kIntra>(block, choices, levels);
    if (exact_cost<kIntra>(block, choices, plain) < exact_cost<kIntra>(block, choices, nearest))
        return plain.bits;
    for (int k = 0; k < choices.count; ++k) levels[choices.raster[at(k)]] = chosen[at(k)];
    return nearest.bits;
}

// The chosen levels' pair bits (end of block and side bits not counted).
template <bool kIntra>
int choose_levels(const TrellisBlock& block, std::int16_t* levels) {
    const Choices choices = find_choices<kIntra>(block, levels);
    if (choices.count == 0) return 0;
    return bits_worth_next_to_nothing(block.lambda)
               ? choose_nearest_levels<kIntra>(block, choices, levels)
               : run_trellis<kIntra>(block, choices, levels);
}

std::int64_t squared_error(const std::int16_t* coefficients, const std::int16_t* reconstructed) {
    std::int64_t sum = 0;
    for (int k = 0; k < 64; ++k) {
        const std::int64_t d = std::int64_t{coefficients[k]} - reconstructed[k];
        sum += d * d;
    }
    return sum;
}

}  // namespace

BlockRdCost non_intra_block_cost(const DspKernels& kernels, const BlockQuantization& quantization,
                                 const std::int16_t* coefficients, const std::int16_t* levels) {
    BlockRdCost result;
    result.bits = non_intra_block_bits(kernels, levels, quantization.scan);
    if (result.bits == 0) {
        result.distortion = kernels.coefficient_energy(coefficients);
        return result;
    }
    result.side_bits = kCodedBlockSideBits;
    std::array<std::int16_t, 64> reconstructed;
    quant_arith::dequantize_non_intra_reference(quantization.tables, levels, reconstructed.data(),
                                                quantization.mquant);
    result.distortion = squared_error(coefficients, reconstructed.data());
    return result;
}

BlockRdCost intra_block_cost(const DspKernels& kernels, const BlockQuantization& quantization,
                             int intra_vlc_format, int dc_precision_code,
                             const std::int16_t* coefficients, const std::int16_t* levels) {
    std::array<std::int16_t, 64> reconstructed;
    quant_arith::dequantize_intra_reference(quantization.tables, levels, reconstructed.data(),
                                            dc_precision_code, quantization.mquant);
    return {squared_error(coefficients, reconstructed.data()),
            intra_ac_bits(kernels, levels, quantization.scan, intra_vlc_format)};
}

double intra_levels_cost_floor(const DspKernels& kernels, const BlockQuantization& quantization,
                               int intra_vlc_format, int dc_precision_code, double lambda,
                               const std::int16_t* coefficients, const std::int16_t* levels) {
    const RunLevelBits& bits = intra_run_level_bits(intra_vlc_format);
    // Every AC coefficient zero; each level then changes what it changes.
    const std::int64_t energy =
        kernels.coefficient_energy(coefficients) - std::int64_t{coefficients[0]} * coefficients[0];
    const std::int64_t dc_error =
        coefficients[0] - quant_arith::intra_dc_coefficient(levels[0], dc_precision_code);
    IntraFloorSums terms;
    kernels.intra_floor_terms(
        coefficients, levels,
        quantization.tables.intra_products.data() + products_row(quantization.mquant),
        bits.fewest_at_any_run.data(), static_cast<float>(lambda), terms);
    return static_cast<double>(energy + dc_error * dc_error + terms.distortion) +
           lambda * static_cast<double>(bits.end_of_block + terms.bits);
}

bool choose_non_intra_levels(const DspKernels& kernels, const BlockQuantization& quantization,
                             double lambda, const std::int16_t* coefficients,
                             std::int16_t* levels) {
    const TrellisBlock block{
        kernels,
        coefficients,
        quantization.scan,
        kRunLevelBitsTableZero,
        quantization.tables.non_intra_products.data() + products_row(quantization.mquant),
        0,
        kRunLevelBitsTableZero.end_of_block + kCodedBlockSideBits,
        lambda};
    if (bits_worth_next_to_nothing(lambda)) {
        if (!kernels.levels_nearest(coefficients, levels, block.products, false))
            choose_levels<false>(block, levels);
    } else if (quantization.mquant >= kNonIntraProgrammeLeastMquant) {
        choose_levels<false>(block, levels);
    }
    return std::any_of(levels, levels + 64, [](std::int16_t v) { return v != 0; });
}

int choose_intra_levels(const DspKernels& kernels, const BlockQuantization& quantization,
                        int intra_vlc_format, int dc_precision_code, double lambda,
                        const std::int16_t* coefficients, std::int16_t* levels) {
    const TrellisBlock block{
        kernels,
        coefficients,
        quantization.scan,
        intra_run_level_bits(intra_vlc_format),
        quantization.tables.intra_products.data() + products_row(quantization.mquant),
        quant_arith::intra_dc_coefficient(levels[0], dc_precision_code),
        intra_run_level_bits(intra_vlc_format).end_of_block,
        lambda};
    if (bits_worth_next_to_nothing(lambda) &&
        kernels.levels_nearest(coefficients, levels, block.products, true))
        return intra_ac_bits(kernels, levels, quantization.scan, intra_vlc_format);
    return choose_levels<true>(block, levels) + block.end_bits;
}

}  // namespace vomex
