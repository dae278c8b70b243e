// Speed of the bit writers: put_bits runs once per variable-length code.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "io/bit_writer.h"
#include "io/block_file.h"
#include "io/block_file_reader.h"
#include "io/stats_file.h"

namespace vomex {
namespace {

struct Code {
    std::int32_t value;
    int n;
};

// A fixed mix of short and long codes, as a macroblock produces them.
std::array<Code, 256> code_mix() {
    std::array<Code, 256> codes{};
    std::uint32_t state = 7;
    for (Code& code : codes) {
        state = state * 1664525u + 1013904223u;
        code.n = 2 + static_cast<int>((state >> 9) % 16);
        code.value = static_cast<std::int32_t>(state >> 5);
    }
    return codes;
}

void BM_GopBufferPutBits(benchmark::State& state) {
    GopBuffer buffer;
    const auto codes = code_mix();
    std::int64_t bits = 0;
    for (auto _ : state) {
        reset_gop_buffer(buffer);
        for (int repeat = 0; repeat < 64; ++repeat) {
            for (const Code& code : codes) put_bits(buffer, code.value, code.n);
        }
        benchmark::DoNotOptimize(buffer.gop_byte_count);
        bits += buffer.gop_bits_total;
    }
    state.SetItemsProcessed(state.iterations() * 64 * static_cast<std::int64_t>(codes.size()));
    state.SetBytesProcessed(bits / 8);
}
BENCHMARK(BM_GopBufferPutBits);

// Writing and reading back the statistics stream, file I/O included.
void BM_StatsFileRoundTrip(benchmark::State& state) {
    const auto codes = code_mix();
    const std::string output = "/tmp/vomex_bench_bits_" + std::to_string(::getpid()) + ".m2v";
    StatsFile file;
    if (create_stats_file(file, output)) {
        state.SkipWithError("cannot create the statistics file");
        return;
    }
    constexpr int kRepeats = 256;
    for (auto _ : state) {
        reset_for_writing(file);
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            for (const Code& code : codes) put_bits(file, code.value, code.n);
        }
        write_current_block(file);
        open_for_reading(file);
        std::uint32_t sum = 0;
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            for (const Code& code : codes) sum += get_bits(file, code.n);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kRepeats *
                            static_cast<std::int64_t>(codes.size()));
    delete_stats_file(file);
}
BENCHMARK(BM_StatsFileRoundTrip);

}  // namespace
}  // namespace vomex
