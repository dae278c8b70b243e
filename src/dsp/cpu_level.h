// Processor SIMD level and the two level stores the kernels read.
//
// Level 1 selects the 64-bit path, 2 the 128-bit SSE2 path, 3 the SSE3 variant
// where a kernel has one. Every path of a kernel gives the same output; the
// level only changes speed. The stores are written once by the setup, before
// any worker exists, and only read afterwards.
#pragma once

namespace vomex {

inline constexpr int kCpuLevelNone = 0;
inline constexpr int kCpuLevelMmx = 1;
inline constexpr int kCpuLevelSse2 = 2;
inline constexpr int kCpuLevelSse3 = 3;

inline constexpr int kStatusNoMmx = 264;

struct CpuDetection {
    int level = kCpuLevelNone;
    int error_code = 0;  // 264 when the processor has no MMX
};

// Feature words of the processor identification, function 1.
struct CpuFeatureWords {
    unsigned ecx = 0;
    unsigned edx = 0;
};

// Level from the feature words: SSE3 (ECX bit 0), else SSE2 (EDX bit 26), else MMX (EDX bit 23).
CpuDetection cpu_level_from_features(CpuFeatureWords words);

// Runs the processor identification. A processor without it (not x86) runs the
// portable kernels, reported as level 1.
CpuDetection detect_cpu_level();

// Highest level this process can execute; a forced level above it is capped.
int supported_cpu_level();

// The store read by the quantization kernels.
void set_quant_level(int level);
int quant_level();

// The store read by the pixel, SAD and variance kernels.
void set_kernel_level(int level);
int kernel_level();

// Name written to the log: "MMX/ISSE", "SSE2" or "SSE3".
const char* cpu_level_name(int level);

}  // namespace vomex
