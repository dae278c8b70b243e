#include "dsp/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VOMEX_HAVE_CPUID 1
#endif

namespace vomex {

CpuFeatures cpu_features_from(const CpuIdWords& words) {
    CpuFeatures f;
    if (words.leaf1_edx & (1u << 23)) f = f.with(CpuFeature::mmx);
    if (words.leaf1_edx & (1u << 26)) f = f.with(CpuFeature::sse2);
    if (words.leaf1_ecx & (1u << 0)) f = f.with(CpuFeature::sse3);
    if ((words.leaf7_ebx & (1u << 5)) && words.system_saves_ymm) f = f.with(CpuFeature::avx2);
    return f;
}

#ifdef VOMEX_HAVE_CPUID
namespace {

// XCR0 through xgetbv; only valid when OSXSAVE is set.
std::uint64_t extended_control_register_0() {
    std::uint32_t eax = 0;
    std::uint32_t edx = 0;
    __asm__("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (std::uint64_t{edx} << 32) | eax;
}

}  // namespace

CpuFeatures detect_cpu_features() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return {CpuFeature::mmx};
    CpuIdWords words;
    words.leaf1_ecx = ecx;
    words.leaf1_edx = edx;
    const bool os_xsave = (ecx & (1u << 27)) != 0;
    if (os_xsave) words.system_saves_ymm = (extended_control_register_0() & 0x6) == 0x6;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) words.leaf7_ebx = ebx;
    return cpu_features_from(words);
}
#else
CpuFeatures detect_cpu_features() {
    return {CpuFeature::mmx};
}
#endif

std::string_view cpu_log_name(CpuFeatures features) {
    if (features.has(CpuFeature::avx2)) return "AVX2";
    if (features.has(CpuFeature::sse3)) return "SSE3";
    if (features.has(CpuFeature::sse2)) return "SSE2";
    if (features.has(CpuFeature::mmx)) return "MMX/ISSE";
    return {};
}

}  // namespace vomex
