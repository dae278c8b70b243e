// Speed of each quantization, rate-distortion level and block scan kernel on
// each path (the portable reference and each instruction set's own entries),
// over a set of blocks shaped like DCT output (mostly small values, a few
// large ones) and their intra levels at mquant 8.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/quant_tables.h"
#include "kernel_benchmarks.h"

namespace vomex {
namespace {

using Block = std::array<int16_t, 64>;

constexpr std::array<int16_t, 64> kIntra = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
constexpr std::array<int16_t, 64> kNonIntra = {
    16, 17, 18, 19, 20, 21, 22, 23, 17, 18, 19, 20, 21, 22, 23, 24, 18, 19, 20, 21, 22, 23,
    24, 25, 19, 20, 21, 22, 23, 24, 26, 27, 20, 21, 22, 23, 25, 26, 27, 28, 21, 22, 23, 24,
    26, 27, 28, 30, 22, 23, 24, 26, 27, 28, 30, 31, 23, 24, 25, 27, 28, 30, 31, 33};

constexpr int kBlocks = 256;  // 32 KB in and out: stays in the first-level cache

struct Fixture {
    QuantTables tables = build_quant_tables(kIntra, kNonIntra);
    std::vector<Block> coefficients;
    std::vector<Block> levels;
    std::vector<Block> output;

    Fixture() : coefficients(kBlocks), levels(kBlocks), output(kBlocks) {
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> value(-2040, 2040);
        for (Block& b : coefficients)
            for (auto& v : b) v = static_cast<int16_t>(value(rng) >> (rng() % 10));
        const DspKernels portable = portable_dsp_kernels();
        for (int i = 0; i < kBlocks; ++i)
            portable.quantize_intra(tables, coefficients[i].data(), levels[i].data(), 1, 8);
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// mquant 8, dc_precision_code 1 for every call.
void bm_quantize_intra(benchmark::State& state, DspKernels::QuantizeIntra kernel) {
    const Fixture& f = fixture();
    std::vector<Block> out(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i)
            kernel(f.tables, f.coefficients[i].data(), out[i].data(), 1, 8);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void bm_quantize_non_intra(benchmark::State& state, DspKernels::QuantizeNonIntra kernel) {
    const Fixture& f = fixture();
    std::vector<Block> out(kBlocks);
    int flags = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            int flag = 0;
            kernel(f.tables, f.coefficients[i].data(), out[i].data(), 8, flag);
            flags += flag;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(flags);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void bm_dequantize_intra(benchmark::State& state, DspKernels::DequantizeIntra kernel) {
    const Fixture& f = fixture();
    std::vector<Block> out(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) kernel(f.tables, f.levels[i].data(), out[i].data(), 1, 8);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void bm_dequantize_non_intra(benchmark::State& state, DspKernels::DequantizeNonIntra kernel) {
    const Fixture& f = fixture();
    std::vector<Block> out(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) kernel(f.tables, f.levels[i].data(), out[i].data(), 8);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// The -hq intra floor's terms of the intra levels at mquant 8, a lambda that
// makes some levels pay and others not, and bits of a run-level table's size.
void bm_intra_floor_terms(benchmark::State& state, DspKernels::IntraFloorTerms kernel) {
    const Fixture& f = fixture();
    std::array<std::uint8_t, 48> bits;
    for (std::size_t m = 0; m < bits.size(); ++m) bits[m] = static_cast<std::uint8_t>(3 + m / 3);
    const std::int32_t* products = f.tables.intra_products.data() + products_row(8);
    std::int64_t total = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            IntraFloorSums sums;
            kernel(f.coefficients[i].data(), f.levels[i].data(), products, bits.data(), 28.8f,
                   sums);
            total += sums.distortion + sums.bits;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// Whether the intra levels at mquant 8 are the nearest: the whole block is
// read whatever the answer.
void bm_levels_nearest(benchmark::State& state, DspKernels::LevelsNearest kernel) {
    const Fixture& f = fixture();
    const std::int32_t* products = f.tables.intra_products.data() + products_row(8);
    int nearest = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i)
            nearest += kernel(f.coefficients[i].data(), f.levels[i].data(), products, true);
        benchmark::DoNotOptimize(nearest);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// The non-zero mask of the intra levels at mquant 8, sparse as coded levels are.
void bm_nonzero_raster_mask(benchmark::State& state, DspKernels::BlockMask kernel) {
    const Fixture& f = fixture();
    std::uint64_t total = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) total += kernel(f.levels[i].data());
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void bm_coefficient_energy(benchmark::State& state, DspKernels::BlockEnergy kernel) {
    const Fixture& f = fixture();
    std::int64_t total = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) total += kernel(f.coefficients[i].data());
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// The fastest repetition is the least disturbed one on a shared machine.
double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

template <typename Entry, typename Kernel>
void add(std::string_view name, const KernelSet& set, Entry DspKernels::*entry,
         void (*bench)(benchmark::State&, Kernel)) {
    auto* registered = add_kernel_benchmark(
        name, set, entry,
        [=](benchmark::State& state, const DspKernels& k) { bench(state, k.*entry); });
    if (registered != nullptr) registered->ComputeStatistics("min", fastest);
}

bool register_all() {
    using K = DspKernels;
    for (const KernelSet& set : kernel_sets(detect_cpu_features())) {
        add("quantize_intra", set, &K::quantize_intra, bm_quantize_intra);
        add("quantize_non_intra", set, &K::quantize_non_intra, bm_quantize_non_intra);
        add("dequantize_intra", set, &K::dequantize_intra, bm_dequantize_intra);
        add("dequantize_non_intra", set, &K::dequantize_non_intra, bm_dequantize_non_intra);
        add("intra_floor_terms", set, &K::intra_floor_terms, bm_intra_floor_terms);
        add("levels_nearest", set, &K::levels_nearest, bm_levels_nearest);
        add("nonzero_raster_mask", set, &K::nonzero_raster_mask, bm_nonzero_raster_mask);
        add("coefficient_energy", set, &K::coefficient_energy, bm_coefficient_energy);
    }
    return true;
}

[[maybe_unused]] const bool registered = register_all();

}  // namespace
}  // namespace vomex
