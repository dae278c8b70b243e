// The kernel tables this processor can run, for the tests that exercise or
// compare every path: the portable reference, then one table per SIMD set
// present, each with that set and every set installed before it.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dsp/cpu_features.h"
#include "dsp/kernels.h"

namespace vomex::test {

inline std::vector<KernelSet> kernel_tables() {
    return kernel_sets(detect_cpu_features());
}

// Without the reference: the paths to hold against it.
inline std::vector<KernelSet> simd_kernel_tables() {
    std::vector<KernelSet> sets = kernel_tables();
    sets.erase(sets.begin());
    return sets;
}

// Base of the path checkers: each SIMD table against the portable reference,
// on the entries its own set installed.
class KernelPathTest : public ::testing::TestWithParam<KernelSet> {
  protected:
    const DspKernels& ref() const { return reference_; }
    const DspKernels& path() const { return GetParam().kernels; }
    template <class Entry>
    bool installs(Entry DspKernels::*entry) const {
        return GetParam().installs(entry);
    }

  private:
    DspKernels reference_ = portable_dsp_kernels();
};

inline std::string table_name(const ::testing::TestParamInfo<KernelSet>& info) {
    return std::string(info.param.name);
}

}  // namespace vomex::test

namespace vomex {

inline void PrintTo(const KernelSet& set, std::ostream* os) {
    *os << set.name;
}

}  // namespace vomex
