/*
 * Builds the kernel table by running fillers over one struct, where a later filler overwrites the
 * pointers an earlier one set. The same builder, fed a growing feature set, yields the per-set
 * tables for comparison.
 */
#include "dsp/kernels.h"

#include "dsp/kernel_init.h"

namespace vomex {

DspKernels make_dsp_kernels(CpuFeatures features) {
    DspKernels k{};
    init_pixel_portable(k);
    init_sad_portable(k);
    init_dct_portable(k);
    init_quant_portable(k);
    init_rd_levels_portable(k);
    init_block_scan_portable(k);
#if defined(__x86_64__)
    if (features.has(CpuFeature::sse2)) {
        init_pixel_sse2(k);
        init_sad_sse2(k);
        init_dct_sse2(k);
        init_quant_sse2(k);
        init_block_scan_sse2(k);
    }
    if (features.has(CpuFeature::sse3)) init_pixel_sse3(k);
    if (features.has(CpuFeature::avx2)) {
        init_pixel_avx2(k);
        init_dct_avx2(k);
        init_quant_avx2(k);
        init_rd_levels_avx2(k);
    }
#else
    static_cast<void>(features);
#endif
    return k;
}

std::vector<KernelSet> kernel_sets(CpuFeatures present) {
    std::vector<KernelSet> sets = {{"portable", portable_dsp_kernels(), DspKernels{}}};
#if defined(__x86_64__)
    const struct {
        CpuFeature feature;
        std::string_view name;
    } simd[] = {{CpuFeature::sse2, "sse2"}, {CpuFeature::sse3, "sse3"}, {CpuFeature::avx2, "avx2"}};
    // Accumulates across iterations: with SSE2 and AVX2 but no SSE3, the AVX2 table holds both
    // sets and its `previous` is the SSE2 table.
    CpuFeatures installed;
    for (const auto& set : simd) {
        if (!present.has(set.feature)) continue;
        installed = installed.with(set.feature);
        // back() is never empty thanks to the portable entry, and its kernels are copied into the
        // new element before push_back can reallocate.
        sets.push_back({set.name, make_dsp_kernels(installed), sets.back().kernels});
    }
#else
    static_cast<void>(present);
#endif
    return sets;
}

}  // namespace vomex
