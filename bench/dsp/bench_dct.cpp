// Time per call of each DCT kernel on each path, over a small ring of
// realistic blocks (residual-sized samples, sparse coefficients) so that the
// data is not one constant block.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "kernel_benchmarks.h"

namespace vomex {
namespace {

constexpr int kRing = 64;

struct Inputs {
    alignas(16) std::array<std::array<std::int16_t, 64>, kRing> samples;
    alignas(16) std::array<std::array<std::int8_t, 64>, kRing> bytes;
    alignas(16) std::array<std::array<std::int16_t, 64>, kRing> coefficients;
};

const Inputs& inputs() {
    static const Inputs in = [] {
        Inputs v{};
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> sample(-255, 255);
        std::uniform_int_distribution<int> byte(-128, 127);
        std::uniform_int_distribution<int> position(0, 63);
        std::uniform_int_distribution<int> level(-400, 400);
        for (int n = 0; n < kRing; ++n) {
            for (int i = 0; i < 64; ++i) {
                v.samples[n][i] = static_cast<std::int16_t>(sample(rng));
                v.bytes[n][i] = static_cast<std::int8_t>(byte(rng));
            }
            for (int k = 0; k < 10; ++k) {
                v.coefficients[n][position(rng)] = static_cast<std::int16_t>(level(rng));
            }
        }
        return v;
    }();
    return in;
}

template <typename In, typename Out>
void run(benchmark::State& state, void (*kernel)(const In*, Out*),
         const std::array<std::array<In, 64>, kRing>& blocks) {
    alignas(16) std::array<Out, 64> out;
    int n = 0;
    for (auto _ : state) {
        kernel(blocks[n].data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        n = (n + 1) % kRing;
    }
}

void BM_fdct_s16(benchmark::State& s, void (*k)(const std::int16_t*, std::int16_t*)) {
    run(s, k, inputs().samples);
}
void BM_fdct_s8(benchmark::State& s, void (*k)(const std::int8_t*, std::int16_t*)) {
    run(s, k, inputs().bytes);
}
void BM_idct_s16(benchmark::State& s, void (*k)(const std::int16_t*, std::int16_t*)) {
    run(s, k, inputs().coefficients);
}
void BM_idct_s8(benchmark::State& s, void (*k)(const std::int16_t*, std::int8_t*)) {
    run(s, k, inputs().coefficients);
}

template <typename Entry, typename Kernel>
void add(std::string_view name, const KernelSet& set, Entry DspKernels::*entry,
         void (*bench)(benchmark::State&, Kernel)) {
    add_kernel_benchmark(name, set, entry, [=](benchmark::State& state, const DspKernels& k) {
        bench(state, k.*entry);
    });
}

bool register_all() {
    using K = DspKernels;
    for (const KernelSet& set : kernel_sets(detect_cpu_features())) {
        add("fdct_s16", set, &K::fdct_s16, BM_fdct_s16);
        add("fdct_s8", set, &K::fdct_s8, BM_fdct_s8);
        add("idct_s16", set, &K::idct_s16, BM_idct_s16);
        add("idct_s8", set, &K::idct_s8, BM_idct_s8);
    }
    return true;
}

[[maybe_unused]] const bool registered = register_all();

}  // namespace
}  // namespace vomex
