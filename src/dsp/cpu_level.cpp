#include "dsp/cpu_level.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VOMEX_HAVE_CPUID 1
#endif

namespace vomex {
namespace {

// Written once by the setup before any worker exists; relaxed atomics keep the
// later unsynchronised reads from other threads well defined.
std::atomic<int> g_quant_level{kCpuLevelSse2};
std::atomic<int> g_kernel_level{kCpuLevelSse2};

}  // namespace

CpuDetection cpu_level_from_features(CpuFeatureWords words) {
    if (words.ecx & (1u << 0)) return {kCpuLevelSse3, 0};
    if (words.edx & (1u << 26)) return {kCpuLevelSse2, 0};
    if (words.edx & (1u << 23)) return {kCpuLevelMmx, 0};
    return {kCpuLevelNone, kStatusNoMmx};
}

CpuDetection detect_cpu_level() {
#ifdef VOMEX_HAVE_CPUID
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return {kCpuLevelMmx, 0};
    return cpu_level_from_features({ecx, edx});
#else
    return {kCpuLevelMmx, 0};
#endif
}

int supported_cpu_level() {
#ifdef VOMEX_HAVE_CPUID
    // The SIMD paths are compiled for x86-64, where SSE2 is always present.
    return detect_cpu_level().level;
#else
    return kCpuLevelMmx;
#endif
}

void set_quant_level(int level) { g_quant_level.store(level, std::memory_order_relaxed); }
int quant_level() { return g_quant_level.load(std::memory_order_relaxed); }

void set_kernel_level(int level) { g_kernel_level.store(level, std::memory_order_relaxed); }
int kernel_level() { return g_kernel_level.load(std::memory_order_relaxed); }

const char* cpu_level_name(int level) {
    switch (level) {
        case kCpuLevelMmx: return "MMX/ISSE";
        case kCpuLevelSse2: return "SSE2";
        case kCpuLevelSse3: return "SSE3";
        default: return "";
    }
}

}  // namespace vomex
