// Speed of each quantization kernel on each path, over a set of blocks shaped
// like DCT output (mostly small values, a few large ones).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "dsp/quant_paths.h"
#include "dsp/quant_tables.h"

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
        for (int i = 0; i < kBlocks; ++i)
            quantize_intra_portable(tables, coefficients[i].data(), levels[i].data(), 1, 8);
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// mquant 8, dc_precision_code 1 for every call.
template <auto Kernel>
void bm_quantize_intra(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<Block> out(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i)
            Kernel(f.tables, f.coefficients[i].data(), out[i].data(), 1, 8);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

template <auto Kernel>
void bm_quantize_non_intra(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<Block> out(kBlocks);
    int flags = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            int flag = 0;
            Kernel(f.tables, f.coefficients[i].data(), out[i].data(), 8, flag);
            flags += flag;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(flags);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

template <auto Kernel>
void bm_dequantize_intra(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<Block> out(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) Kernel(f.tables, f.levels[i].data(), out[i].data(), 1, 8);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

template <auto Kernel>
void bm_dequantize_non_intra(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<Block> out(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) Kernel(f.tables, f.levels[i].data(), out[i].data(), 8);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// The fastest repetition is the least disturbed one on a shared machine.
double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

#define VOMEX_QUANT_BENCH(function, kernel, label) \
    BENCHMARK(function<kernel>)->Name(label)->ComputeStatistics("min", fastest)

VOMEX_QUANT_BENCH(bm_quantize_intra, quantize_intra_portable, "quantize_intra/portable");
VOMEX_QUANT_BENCH(bm_quantize_non_intra, quantize_non_intra_portable,
                  "quantize_non_intra/portable");
VOMEX_QUANT_BENCH(bm_dequantize_intra, dequantize_intra_portable, "dequantize_intra/portable");
VOMEX_QUANT_BENCH(bm_dequantize_non_intra, dequantize_non_intra_portable,
                  "dequantize_non_intra/portable");
#if defined(__x86_64__)
VOMEX_QUANT_BENCH(bm_quantize_intra, quantize_intra_sse2, "quantize_intra/sse2");
VOMEX_QUANT_BENCH(bm_quantize_non_intra, quantize_non_intra_sse2, "quantize_non_intra/sse2");
VOMEX_QUANT_BENCH(bm_dequantize_intra, dequantize_intra_sse2, "dequantize_intra/sse2");
VOMEX_QUANT_BENCH(bm_dequantize_non_intra, dequantize_non_intra_sse2, "dequantize_non_intra/sse2");
#endif

}  // namespace
}  // namespace vomex
