// Registration of one benchmark per kernel and instruction set, for the sets
// this processor has: the portable reference and every entry a set installs
// itself (the entries it inherits are measured under the set that wrote them).
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "dsp/cpu_features.h"
#include "dsp/kernels.h"

namespace vomex {

// Registers run(state, kernels) as "<name>/<set>" when `set` installs its own
// path of `entry`; returns the benchmark, or nullptr when it does not.
template <typename Entry, typename Run>
benchmark::internal::Benchmark* add_kernel_benchmark(std::string_view name, const KernelSet& set,
                                                     Entry DspKernels::*entry, Run run) {
    if (!set.installs(entry)) return nullptr;
    std::string label(name);
    label += '/';
    label += set.name;
    // Lives as long as the registration, which is the whole program.
    const auto* kernels = new DspKernels(set.kernels);
    return benchmark::RegisterBenchmark(label.c_str(),
                                        [=](benchmark::State& state) { run(state, *kernels); });
}

}  // namespace vomex
