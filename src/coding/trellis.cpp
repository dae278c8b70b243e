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

// The block as the trellis sees it.
struct TrellisBlock {
    const std::int16_t* coefficients;  // raster order
    const ScanOrder& scan;
    const RunLevelBits& bits;
    const std::int32_t* products;  // matrix entry * mquant, raster order
    bool intra;                    // AC from scan index 1, intra reconstruction
    std::int16_t dc_coefficient;   // intra: the DC as reconstructed
    int end_bits;                  // end of block and side bits of a coded block
    double lambda;
};

// A path ending with its last non-zero level at choice `choice`.
struct Node {
    double cost;         // D + lambda R of the choices up to `choice`
    int choice;          // -1 for the path without levels
    std::int16_t level;  // the level there
    int from;            // the node before, -1 for none
};

// The scan positions with a plain level, the only ones with a choice; all
// other coefficients are zero on every path and add the same distortion to
// each, so the costs leave them out.
struct Choices {
    int count = 0;
    std::array<int, 64> position;  // scan index
    std::array<int, 64> raster;
    // zero_before[k]: squared coefficients of choices 0 ... k - 1.
    std::array<double, 65> zero_before;
};

std::int16_t reconstruction(const TrellisBlock& block, std::int16_t level, int raster) {
    return block.intra ? quant_arith::intra_ac_reconstruction(level, block.products[raster])
                       : quant_arith::non_intra_reconstruction(level, block.products[raster]);
}

double squared(double v) {
    return v * v;
}

// Bit k set when levels[k] (raster order) is not zero. Four levels at a time
// in one 64-bit word, without branches: whether a level is zero is not
// predictable.
std::uint64_t raster_mask(const std::int16_t* levels) {
    constexpr std::uint64_t kLow15 = 0x7FFF'7FFF'7FFF'7FFF;
    constexpr std::uint64_t kTop = 0x8000'8000'8000'8000;
    // Moves the bit at 16 j to 48 + j for lanes j = 0 ... 3; the other
    // products land on distinct bits outside 48 ... 51.
    constexpr std::uint64_t kGather = (std::uint64_t{1} << 48) | (std::uint64_t{1} << 33) |
                                      (std::uint64_t{1} << 18) | (std::uint64_t{1} << 3);
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; k += 4) {
        std::uint64_t lanes = 0;
        for (int j = 0; j < 4; ++j)
            lanes |= std::uint64_t{static_cast<std::uint16_t>(levels[k + j])} << (16 * j);
        // A lane's top bit ends up set exactly when the lane is not zero.
        const std::uint64_t top = (((lanes & kLow15) + kLow15) | lanes) & kTop;
        mask |= (((top >> 15) * kGather) >> 48 & 0xF) << k;
    }
    return mask;
}

// Scan-order bits of the non-zero levels from scan index `first` on.
std::uint64_t scan_mask(const ScanOrder& scan, const std::int16_t* levels, int first) {
    const ScanOrder& index = &scan == &kZigzagScan      ? kZigzagScanIndex
                             : &scan == &kAlternateScan ? kAlternateScanIndex
                                                        : inverse_scan(scan);
    std::uint64_t mask = 0;
    for (std::uint64_t raster = raster_mask(levels); raster != 0; raster &= raster - 1)
        mask |= std::uint64_t{1} << index[at(std::countr_zero(raster))];
    return mask & (~std::uint64_t{0} << first);
}

Choices find_choices(const TrellisBlock& block, const std::int16_t* levels) {
    Choices choices;
    double zero = 0;
    choices.zero_before[0] = 0;
    for (std::uint64_t mask = scan_mask(block.scan, levels, block.intra ? 1 : 0); mask != 0;
         mask &= mask - 1) {
        const int i = std::countr_zero(mask);
        const int raster = block.scan[at(i)];
        const double c = block.coefficients[raster];
        zero += c * c;
        const auto k = at(choices.count++);
        choices.position[k] = i;
        choices.raster[k] = raster;
        choices.zero_before[k + 1] = zero;
    }
    return choices;
}

// The scan index before the first coefficient a block codes.
int start_position(const TrellisBlock& block) {
    return block.intra ? 0 : -1;
}

// The dynamic programme: the nodes of the paths that can still win, the path
// without levels first. Writes the cheapest path's levels over the plain ones.
void run_trellis(const TrellisBlock& block, const Choices& choices, std::int16_t* levels) {
    std::array<Node, 65> nodes;
    std::array<int, 65> live;
    int node_count = 1;
    int live_count = 1;
    nodes[0] = {0.0, -1, 0, -1};
    live[0] = 0;
    // The cost of node n with zeros after it up to choice k - 1.
    const auto extended = [&](const Node& n, int k) {
        return n.cost + choices.zero_before[at(k)] - choices.zero_before[at(n.choice + 1)];
    };
    const auto position = [&](const Node& n) {
        return n.choice < 0 ? start_position(block) : choices.position[at(n.choice)];
    };
    // After the first pair (whose short form only the path without levels can
    // use), a pair costs between the table's shortest code and an escape.
    const double spread = block.lambda * (kEscapeBits - block.bits.fewest_pair_bits);
    const double run_saving = block.lambda * block.bits.longer_run_saving;

    for (int k = 0; k < choices.count; ++k) {
        const int i = choices.position[at(k)];
        const int raster = choices.raster[at(k)];
        const double c = block.coefficients[raster];
        const std::int16_t plain = levels[raster];
        const int magnitude = std::abs(plain);
        Node best{std::numeric_limits<double>::max(), k, 0, -1};
        for (int m = magnitude; m >= std::max(1, magnitude - 1); --m) {
            const auto level = static_cast<std::int16_t>(plain < 0 ? -m : m);
            const double distortion = squared(c - reconstruction(block, level, raster));
            for (int l = 0; l < live_count; ++l) {
                const Node& n = nodes[at(live[at(l)])];
                const int bits = !block.intra && i == 0 && m == 1
                                     ? kFirstCoefficientBits
                                     : pair_bits(block.bits, i - position(n) - 1, m);
                const double cost = extended(n, k) + block.lambda * bits + distortion;
                if (cost < best.cost) best = {cost, k, level, live[at(l)]};
            }
        }
        nodes[at(node_count)] = best;

        // From here on every path adds the same zeros, so a path is dropped for
        // good when another can follow it with the same pairs for fewer bits:
        // an older one (longer runs) costing no less than the new one, or any
        // one trailing the cheapest by more than a pair's spread of bits.
        const double newest = best.cost;
        double lowest = newest;
        for (int l = 0; l < live_count; ++l)
            lowest = std::min(lowest, extended(nodes[at(live[at(l)])], k + 1));
        int kept = 1;
        for (int l = 1; l < live_count; ++l) {
            const double cost = extended(nodes[at(live[at(l)])], k + 1);
            if (cost < newest + run_saving && cost <= lowest + spread)
                live[at(kept++)] = live[at(l)];
        }
        if (newest <= lowest + spread) live[at(kept++)] = node_count;
        live_count = kept;
        ++node_count;
    }

    // End of block after the last level; a non-intra block without levels is
    // not coded and costs nothing.
    int chosen = 0;
    double lowest = std::numeric_limits<double>::max();
    for (int l = 0; l < live_count; ++l) {
        const int id = live[at(l)];
        const bool uncoded = id == 0 && !block.intra;
        const double cost = extended(nodes[at(id)], choices.count) +
                            (uncoded ? 0.0 : block.lambda * block.end_bits);
        if (cost < lowest) {
            lowest = cost;
            chosen = id;
        }
    }
    for (int k = 0; k < choices.count; ++k) levels[choices.raster[at(k)]] = 0;
    for (int id = chosen; id > 0; id = nodes[at(id)].from)
        levels[choices.raster[at(nodes[at(id)].choice)]] = nodes[at(id)].level;
}

// D + lambda R of levels that are non-zero only at choices (D without the
// coefficients that are zero on every path), with the mismatch control a
// decoder applies, which the programme leaves out.
double exact_cost(const TrellisBlock& block, const Choices& choices, const std::int16_t* levels) {
    double distortion = choices.zero_before[at(choices.count)];
    int bits = 0;
    int previous = start_position(block);
    int parity = block.intra ? block.dc_coefficient : 0;
    std::int16_t last_reconstruction = 0;  // raster position 63
    for (int k = 0; k < choices.count; ++k) {
        const int raster = choices.raster[at(k)];
        const std::int16_t level = levels[raster];
        if (level == 0) continue;
        const int i = choices.position[at(k)];
        const double c = block.coefficients[raster];
        const std::int16_t r = reconstruction(block, level, raster);
        distortion += squared(c - r) - c * c;
        const int magnitude = std::abs(level);
        bits += !block.intra && i == 0 && magnitude == 1
                    ? kFirstCoefficientBits
                    : pair_bits(block.bits, i - previous - 1, magnitude);
        previous = i;
        parity ^= r;
        if (raster == 63) last_reconstruction = r;
    }
    const bool coded = block.intra || bits > 0;
    if (!coded) return distortion;
    if ((parity & 1) == 0) {
        const double c = block.coefficients[63];
        distortion += squared(c - (last_reconstruction ^ 1)) - squared(c - last_reconstruction);
    }
    return distortion + block.lambda * (bits + block.end_bits);
}

// The chosen levels, or the plain ones where mismatch control makes those cheaper.
void choose_levels(const TrellisBlock& block, std::int16_t* levels) {
    const Choices choices = find_choices(block, levels);
    if (choices.count == 0) return;
    std::array<std::int16_t, 64> plain;
    std::copy(levels, levels + 64, plain.begin());
    run_trellis(block, choices, levels);
    if (std::equal(plain.begin(), plain.end(), levels)) return;
    if (exact_cost(block, choices, plain.data()) < exact_cost(block, choices, levels))
        std::copy(plain.begin(), plain.end(), levels);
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

BlockRdCost non_intra_block_cost(const BlockQuantization& quantization,
                                 const std::int16_t* coefficients, const std::int16_t* levels) {
    BlockRdCost result;
    result.bits = non_intra_block_bits(levels, quantization.scan);
    if (result.bits == 0) {
        const std::array<std::int16_t, 64> zero{};
        result.distortion = squared_error(coefficients, zero.data());
        return result;
    }
    result.side_bits = kCodedBlockSideBits;
    std::array<std::int16_t, 64> reconstructed;
    quant_arith::dequantize_non_intra_reference(quantization.tables, levels, reconstructed.data(),
                                                quantization.mquant);
    result.distortion = squared_error(coefficients, reconstructed.data());
    return result;
}

BlockRdCost intra_block_cost(const BlockQuantization& quantization, int intra_vlc_format,
                             int dc_precision_code, const std::int16_t* coefficients,
                             const std::int16_t* levels) {
    std::array<std::int16_t, 64> reconstructed;
    quant_arith::dequantize_intra_reference(quantization.tables, levels, reconstructed.data(),
                                            dc_precision_code, quantization.mquant);
    return {squared_error(coefficients, reconstructed.data()),
            intra_ac_bits(levels, quantization.scan, intra_vlc_format)};
}

bool choose_non_intra_levels(const BlockQuantization& quantization, double lambda,
                             const std::int16_t* coefficients, std::int16_t* levels) {
    const TrellisBlock block{
        coefficients,
        quantization.scan,
        kRunLevelBitsTableZero,
        quantization.tables.non_intra_products.data() + products_row(quantization.mquant),
        false,
        0,
        kRunLevelBitsTableZero.end_of_block + kCodedBlockSideBits,
        lambda};
    choose_levels(block, levels);
    return std::any_of(levels, levels + 64, [](std::int16_t v) { return v != 0; });
}

void choose_intra_levels(const BlockQuantization& quantization, int intra_vlc_format,
                         int dc_precision_code, double lambda, const std::int16_t* coefficients,
                         std::int16_t* levels) {
    const TrellisBlock block{
        coefficients,
        quantization.scan,
        intra_run_level_bits(intra_vlc_format),
        quantization.tables.intra_products.data() + products_row(quantization.mquant),
        true,
        quant_arith::intra_dc_coefficient(levels[0], dc_precision_code),
        intra_run_level_bits(intra_vlc_format).end_of_block,
        lambda};
    choose_levels(block, levels);
}

}  // namespace vomex
