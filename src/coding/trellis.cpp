#include "coding/trellis.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "coding/run_level_bits.h"
#include "dsp/quant_arith.h"

namespace vomex {

namespace {

// After the first pair, a pair costs at least 3 bits (2-bit code and sign) and
// at most an escape; a path that trails another by more than the difference
// can never catch up.
constexpr int kPairBitsSpread = kEscapeBits - 3;

// The block as the trellis sees it.
struct TrellisBlock {
    const std::int16_t* coefficients;  // raster order
    const ScanOrder& scan;
    const RunLevelBits& bits;
    const std::int32_t* products;  // matrix entry * mquant, raster order
    bool intra;                    // AC from scan index 1, intra reconstruction
    double lambda;
};

// A path ending with its last non-zero level at scan index `position`.
struct Node {
    double cost;         // D + lambda R of the scan indices up to `position`
    int position;        // start - 1 for the path without levels
    std::int16_t level;  // the level at `position`
    std::int8_t from;    // the node before, -1 for none
};

double squared(double v) {
    return v * v;
}

std::int16_t reconstruction(const TrellisBlock& block, std::int16_t level, int raster) {
    return block.intra ? quant_arith::intra_ac_reconstruction(level, block.products[raster])
                       : quant_arith::non_intra_reconstruction(level, block.products[raster]);
}

// Runs the dynamic programme over the block's scan positions and writes the
// chosen levels over the plain ones. Only positions with a plain level have a
// choice; the others stay zero and cost their squared coefficient.
void choose_levels(const TrellisBlock& block, std::int16_t* levels) {
    const int start = block.intra ? 1 : 0;
    // zero_cost[i]: squared coefficients of the scan indices start ... i - 1.
    std::array<double, 65> zero_cost{};
    std::array<Node, 65> nodes;
    std::array<std::int8_t, 65> live;
    int node_count = 1;
    int live_count = 1;
    nodes[0] = {0.0, start - 1, 0, -1};
    live[0] = 0;
    // The path cost of node n continued with zeros up to scan index i - 1.
    const auto extended = [&](const Node& n, int i) {
        return n.cost + zero_cost[static_cast<std::size_t>(i)] -
               zero_cost[static_cast<std::size_t>(n.position + 1)];
    };
    const double spread = block.lambda * kPairBitsSpread;

    for (int i = start; i < 64; ++i) {
        const int raster = block.scan[static_cast<std::size_t>(i)];
        const double c = block.coefficients[raster];
        zero_cost[static_cast<std::size_t>(i + 1)] = zero_cost[static_cast<std::size_t>(i)] + c * c;
        const std::int16_t plain = levels[raster];
        if (plain == 0) continue;

        const int magnitude = std::abs(plain);
        const int sign = plain < 0 ? -1 : 1;
        Node best{std::numeric_limits<double>::max(), i, 0, -1};
        for (int m = magnitude; m >= std::max(1, magnitude - 1); --m) {
            const auto level = static_cast<std::int16_t>(sign * m);
            const double distortion = squared(c - reconstruction(block, level, raster));
            for (int k = 0; k < live_count; ++k) {
                const Node& n = nodes[static_cast<std::size_t>(live[static_cast<std::size_t>(k)])];
                const int run = i - n.position - 1;
                const int bits = !block.intra && i == 0 && m == 1 ? kFirstCoefficientBits
                                                                  : pair_bits(block.bits, run, m);
                const double cost = extended(n, i) + block.lambda * bits + distortion;
                if (cost < best.cost) best = {cost, i, level, live[static_cast<std::size_t>(k)]};
            }
        }
        nodes[static_cast<std::size_t>(node_count)] = best;
        live[static_cast<std::size_t>(live_count++)] = static_cast<std::int8_t>(node_count++);

        // Drop paths that trail the best by more than any later pair can win back;
        // the path without levels stays (its end costs no end of block).
        double lowest = std::numeric_limits<double>::max();
        for (int k = 0; k < live_count; ++k)
            lowest = std::min(lowest, extended(nodes[static_cast<std::size_t>(live[k])], i + 1));
        int kept = 1;
        for (int k = 1; k < live_count; ++k) {
            const std::int8_t id = live[static_cast<std::size_t>(k)];
            if (extended(nodes[static_cast<std::size_t>(id)], i + 1) <= lowest + spread)
                live[static_cast<std::size_t>(kept++)] = id;
        }
        live_count = kept;
    }
    if (node_count == 1) return;

    // End of block after the last level; a non-intra block without levels is
    // not coded and costs nothing.
    int chosen = 0;
    double lowest = std::numeric_limits<double>::max();
    for (int k = 0; k < live_count; ++k) {
        const std::int8_t id = live[static_cast<std::size_t>(k)];
        const bool uncoded = id == 0 && !block.intra;
        const double cost = extended(nodes[static_cast<std::size_t>(id)], 64) +
                            (uncoded ? 0.0 : block.lambda * block.bits.end_of_block);
        if (cost < lowest) {
            lowest = cost;
            chosen = id;
        }
    }
    for (int i = start; i < 64; ++i) levels[block.scan[static_cast<std::size_t>(i)]] = 0;
    for (int id = chosen; id > 0; id = nodes[static_cast<std::size_t>(id)].from) {
        const Node& n = nodes[static_cast<std::size_t>(id)];
        levels[block.scan[static_cast<std::size_t>(n.position)]] = n.level;
    }
}

std::int64_t squared_error(const std::int16_t* coefficients, const std::int16_t* reconstructed) {
    std::int64_t sum = 0;
    for (int k = 0; k < 64; ++k) {
        const std::int64_t d = std::int64_t{coefficients[k]} - reconstructed[k];
        sum += d * d;
    }
    return sum;
}

// Keeps the plain levels where, with mismatch control (which the programme
// leaves out), they cost less than the chosen ones.
template <class Cost>
void keep_the_cheaper(const std::array<std::int16_t, 64>& plain, std::int16_t* levels,
                      double lambda, Cost&& cost) {
    if (std::equal(plain.begin(), plain.end(), levels)) return;
    if (cost(plain.data()).cost(lambda) < cost(levels).cost(lambda))
        std::copy(plain.begin(), plain.end(), levels);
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
    std::array<std::int16_t, 64> plain;
    std::copy(levels, levels + 64, plain.begin());
    const TrellisBlock block{
        coefficients,
        quantization.scan,
        kRunLevelBitsTableZero,
        quantization.tables.non_intra_products.data() + products_row(quantization.mquant),
        false,
        lambda};
    choose_levels(block, levels);
    keep_the_cheaper(plain, levels, lambda, [&](const std::int16_t* candidate) {
        return non_intra_block_cost(quantization, coefficients, candidate);
    });
    return std::any_of(levels, levels + 64, [](std::int16_t v) { return v != 0; });
}

void choose_intra_levels(const BlockQuantization& quantization, int intra_vlc_format,
                         int dc_precision_code, double lambda, const std::int16_t* coefficients,
                         std::int16_t* levels) {
    std::array<std::int16_t, 64> plain;
    std::copy(levels, levels + 64, plain.begin());
    const TrellisBlock block{
        coefficients,
        quantization.scan,
        intra_run_level_bits(intra_vlc_format),
        quantization.tables.intra_products.data() + products_row(quantization.mquant),
        true,
        lambda};
    choose_levels(block, levels);
    keep_the_cheaper(plain, levels, lambda, [&](const std::int16_t* candidate) {
        return intra_block_cost(quantization, intra_vlc_format, dc_precision_code, coefficients,
                                candidate);
    });
}

}  // namespace vomex
