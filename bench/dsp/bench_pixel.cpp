// Time per call of every pixel, SAD and variance kernel on every path this
// processor runs: the portable reference and each instruction set's own
// entries. Names are "<kernel>[/<length>]/<set>".
//
// Targets for the 128-bit path against the portable one: sad_at at least 8x,
// block_variance at least 6x.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel_benchmarks.h"

namespace vomex {
namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kLumaSize = kWidth * kHeight;
constexpr int kPositions = 256;  // a power of two, cycled through

std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng() >> 24);
    return v;
}

std::vector<std::int16_t> random_words(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::int16_t> v(n);
    for (auto& w : v) w = static_cast<std::int16_t>(static_cast<int>(rng() % 1024) - 384);
    return v;
}

// Random block positions inside a 720x576 plane, x a multiple of x_step.
std::vector<std::pair<int, int>> positions(int size, int x_step) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> xs(0, (kWidth - size) / x_step), ys(0, kHeight - size);
    std::vector<std::pair<int, int>> at(kPositions);
    for (auto& p : at) p = {xs(rng) * x_step, ys(rng)};
    return at;
}

using Paths = const DspKernels*;

void fetch_bytes(benchmark::State& state, Paths k, DspKernels::FetchBytes DspKernels::*fn, int size,
                 int x_step) {
    const auto plane = random_bytes(kLumaSize, 1);
    const auto at = positions(size, x_step);
    alignas(16) std::array<std::uint8_t, 256> block{};
    std::size_t i = 0;
    for (auto _ : state) {
        const auto [x, y] = at[i++ % kPositions];
        (k->*fn)(plane.data(), block.data(), x, y, kWidth);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}

void store_bytes(benchmark::State& state, Paths k, DspKernels::StoreBytes DspKernels::*fn, int size,
                 int x_step) {
    auto plane = random_bytes(kLumaSize, 1);
    const auto at = positions(size, x_step);
    const auto block = random_bytes(256, 2);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto [x, y] = at[i++ % kPositions];
        (k->*fn)(plane.data(), block.data(), x, y, kWidth);
        benchmark::DoNotOptimize(plane.data());
        benchmark::ClobberMemory();
    }
}

void fetch_words(benchmark::State& state, Paths k) {
    const auto plane = random_words(kLumaSize, 1);
    const auto at = positions(8, 8);
    alignas(16) std::array<std::int16_t, 64> block{};
    std::size_t i = 0;
    for (auto _ : state) {
        const auto [x, y] = at[i++ % kPositions];
        k->fetch_words_8x8(plane.data(), block.data(), x, y, kWidth);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}

void copy(benchmark::State& state, Paths k, int n) {
    const auto src = random_bytes(n, 1);
    std::vector<std::uint8_t> dst(n);
    for (auto _ : state) {
        k->copy_bytes(src.data(), dst.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n);
}

void byte_constant(benchmark::State& state, Paths k, DspKernels::ByteConstant DspKernels::*fn,
                   int n) {
    auto buf = random_bytes(n, 1);
    for (auto _ : state) {
        (k->*fn)(buf.data(), 128, n);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
}

void word_constant(benchmark::State& state, Paths k, DspKernels::WordConstant DspKernels::*fn,
                   int n) {
    auto buf = random_words(n, 1);
    for (auto _ : state) {
        (k->*fn)(buf.data(), 2, n);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
}

void word_pair(benchmark::State& state, Paths k, DspKernels::WordsWithWords DspKernels::*fn,
               int n) {
    auto a = random_words(n, 1);
    const auto b = random_words(n, 2);
    for (auto _ : state) {
        (k->*fn)(a.data(), b.data(), n);
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
}

void shift(benchmark::State& state, Paths k, int n) {
    auto buf = random_words(n, 1);
    for (auto _ : state) {
        k->shift_words_right_2(buf.data(), n);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
}

void widen(benchmark::State& state, Paths k, int n) {
    const auto src = random_bytes(n, 1);
    std::vector<std::int16_t> dst(n);
    for (auto _ : state) {
        k->widen_bytes_to_words(src.data(), dst.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

void pack(benchmark::State& state, Paths k, int n) {
    const auto src = random_words(n, 1);
    std::vector<std::uint8_t> dst(n);
    for (auto _ : state) {
        k->pack_words_to_bytes(src.data(), dst.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

void average(benchmark::State& state, Paths k, DspKernels::AverageBytes DspKernels::*fn, int n) {
    auto a = random_bytes(n, 1);
    const auto b = random_bytes(n, 2);
    for (auto _ : state) {
        (k->*fn)(a.data(), b.data());
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
}

// An 8x8 measure (SAD or squared error) of two blocks.
void block_measure(benchmark::State& state, Paths k, DspKernels::SadFixed DspKernels::*fn) {
    const auto a = random_bytes(64, 1);
    const auto b = random_bytes(64, 2);
    std::int32_t out = 0;
    for (auto _ : state) {
        (k->*fn)(a.data(), b.data(), out);
        benchmark::DoNotOptimize(out);
    }
}

void sad_buf(benchmark::State& state, Paths k, int n) {
    const auto a = random_bytes(n, 1);
    const auto b = random_bytes(n, 2);
    std::int32_t out = 0;
    for (auto _ : state) {
        k->sad_buffer(a.data(), b.data(), n, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * n);
}

void sad_at(benchmark::State& state, Paths k) {
    // A motion search reads displaced 16x16 blocks at any x from a reference plane.
    const auto plane = random_bytes(kLumaSize, 1);
    const auto block = random_bytes(256, 2);
    const auto at = positions(16, 1);
    std::int32_t out = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto [x, y] = at[i++ % kPositions];
        k->sad_at(plane.data(), x, y, kWidth, block.data(), out);
        benchmark::DoNotOptimize(out);
    }
}

void half_sample_sads(benchmark::State& state, Paths k) {
    // Refinement examines the eight half-sample positions around a block
    // inside the reference: positions 18 samples square, moved in by one.
    const auto plane = random_bytes(kLumaSize, 1);
    const auto block = random_bytes(256, 2);
    const auto at = positions(18, 1);
    std::array<std::int32_t, 9> out{};
    std::size_t i = 0;
    for (auto _ : state) {
        const auto [x, y] = at[i++ % kPositions];
        k->half_sample_sads(plane.data(), x + 1, y + 1, kWidth, block.data(), out.data());
        benchmark::DoNotOptimize(out);
    }
}

void variance(benchmark::State& state, Paths k) {
    const auto block = random_bytes(256, 1);
    std::int32_t out = 0;
    for (auto _ : state) {
        k->block_variance(block.data(), out);
        benchmark::DoNotOptimize(out);
    }
}

// Registers f(state, kernels, args...) when the set has its own path of `entry`.
template <typename Entry, typename F, typename... Args>
void add(const std::string& name, const KernelSet& set, Entry DspKernels::*entry, F f,
         Args... args) {
    add_kernel_benchmark(name, set, entry, [=](benchmark::State& state, const DspKernels& k) {
        f(state, &k, args...);
    });
}

bool register_all() {
    using K = DspKernels;
    for (const KernelSet& set : kernel_sets(detect_cpu_features())) {
        add("fetch_block_8x8", set, &K::fetch_block_8x8, fetch_bytes, &K::fetch_block_8x8, 8, 1);
        add("fetch_block_16x16", set, &K::fetch_block_16x16, fetch_bytes, &K::fetch_block_16x16, 16,
            16);
        add("fetch_block_16x16_any", set, &K::fetch_block_16x16_any, fetch_bytes,
            &K::fetch_block_16x16_any, 16, 1);
        add("fetch_words_8x8", set, &K::fetch_words_8x8, fetch_words);
        add("store_block_8x8", set, &K::store_block_8x8, store_bytes, &K::store_block_8x8, 8, 1);
        add("store_block_16x16", set, &K::store_block_16x16, store_bytes, &K::store_block_16x16, 16,
            16);

        for (int n : {256, kLumaSize})
            add("copy_bytes/" + std::to_string(n), set, &K::copy_bytes, copy, n);
        add("add_byte_constant/64", set, &K::add_byte_constant, byte_constant,
            &K::add_byte_constant, 64);
        add("subtract_byte_constant/64", set, &K::subtract_byte_constant, byte_constant,
            &K::subtract_byte_constant, 64);
        add("add_word_constant/256", set, &K::add_word_constant, word_constant,
            &K::add_word_constant, 256);
        add("fill_words/384", set, &K::fill_words, word_constant, &K::fill_words, 384);
        for (int n : {256, kLumaSize}) {
            const std::string length = std::to_string(n);
            add("add_words/" + length, set, &K::add_words, word_pair, &K::add_words, n);
            add("subtract_words/" + length, set, &K::subtract_words, word_pair, &K::subtract_words,
                n);
            add("widen_bytes_to_words/" + length, set, &K::widen_bytes_to_words, widen, n);
        }
        add("shift_words_right_2/256", set, &K::shift_words_right_2, shift, 256);
        add("pack_words_to_bytes/256", set, &K::pack_words_to_bytes, pack, 256);
        add("average_bytes/64", set, &K::average_bytes_64, average, &K::average_bytes_64, 64);
        add("average_bytes/256", set, &K::average_bytes_256, average, &K::average_bytes_256, 256);

        add("sad_block_8x8", set, &K::sad_block_8x8, block_measure, &K::sad_block_8x8);
        add("sse_block_8x8", set, &K::sse_block_8x8, block_measure, &K::sse_block_8x8);
        for (int n : {256, 86400, kLumaSize})
            add("sad_buffer/" + std::to_string(n), set, &K::sad_buffer, sad_buf, n);
        add("sad_at", set, &K::sad_at, sad_at);
        add("half_sample_sads", set, &K::half_sample_sads, half_sample_sads);
        add("block_variance", set, &K::block_variance, variance);
    }
    return true;
}

[[maybe_unused]] const bool registered = register_all();

}  // namespace
}  // namespace vomex
