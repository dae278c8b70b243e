// The processor's instruction sets, as independent flags: a kernel table takes
// the paths of every set present (see kernels.h), and the *CPU setting can
// only take sets away. Every path of a kernel gives the same output; the sets
// only change speed.
//
// Detected once by the setup, before any worker exists; a CpuFeatures value is
// plain data afterwards.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace vomex {

enum class CpuFeature : std::uint32_t {
    mmx = 1u << 0,   // the 64-bit path, served by the portable kernels
    sse2 = 1u << 1,  // the 128-bit path
    sse3 = 1u << 2,  // the unaligned load of the two kernels that read picture rows
    avx2 = 1u << 3,  // the 256-bit path
};

class CpuFeatures {
  public:
    constexpr CpuFeatures() = default;
    constexpr CpuFeatures(std::initializer_list<CpuFeature> features) {
        for (const CpuFeature f : features) bits_ |= static_cast<std::uint32_t>(f);
    }

    constexpr bool has(CpuFeature f) const { return (bits_ & static_cast<std::uint32_t>(f)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    // The features present in both.
    constexpr CpuFeatures operator&(CpuFeatures other) const {
        return from_bits(bits_ & other.bits_);
    }
    constexpr CpuFeatures with(CpuFeature f) const {
        return from_bits(bits_ | static_cast<std::uint32_t>(f));
    }
    constexpr std::uint32_t bits() const { return bits_; }
    friend constexpr bool operator==(CpuFeatures, CpuFeatures) = default;

  private:
    static constexpr CpuFeatures from_bits(std::uint32_t bits) {
        CpuFeatures f;
        f.bits_ = bits;
        return f;
    }
    std::uint32_t bits_ = 0;
};

// The words of the processor identification that name our sets.
struct CpuIdWords {
    std::uint32_t leaf1_ecx = 0;  // function 1: bit 0 SSE3, bit 27 OSXSAVE
    std::uint32_t leaf1_edx = 0;  // function 1: bit 23 MMX, bit 26 SSE2
    std::uint32_t leaf7_ebx = 0;  // function 7, subleaf 0: bit 5 AVX2
    // XCR0 bits 1 and 2: the system saves the 256-bit registers across switches.
    bool system_saves_ymm = false;
};

// Each set from its own flag: SSE3 alone is SSE3. AVX2 also needs the system to
// save the 256-bit registers.
CpuFeatures cpu_features_from(const CpuIdWords& words);

// Runs the processor identification. A processor without it (not x86) runs
// the portable kernels and is reported as having MMX, so that the job goes on.
CpuFeatures detect_cpu_features();

// The sets *CPU AUTO, MMX, SSE2 and SSE3 allow: a forced set only takes the
// newer ones away, it never adds one the processor lacks.
inline constexpr CpuFeatures kAllowMmx{CpuFeature::mmx};
inline constexpr CpuFeatures kAllowSse2{CpuFeature::mmx, CpuFeature::sse2};
inline constexpr CpuFeatures kAllowSse3{CpuFeature::mmx, CpuFeature::sse2, CpuFeature::sse3};
inline constexpr CpuFeatures kAllowAll{CpuFeature::mmx, CpuFeature::sse2, CpuFeature::sse3,
                                       CpuFeature::avx2};

// Name written to the log for the newest set present, which is the newest
// whose kernels run: "MMX/ISSE", "SSE2", "SSE3" or "AVX2"; empty when none is
// (the setup then stops).
std::string_view cpu_log_name(CpuFeatures features);

// Whether the setup may go on: the processor has at least one of MMX, SSE2 and SSE3.
constexpr bool has_a_kernel_set(CpuFeatures f) {
    return f.has(CpuFeature::mmx) || f.has(CpuFeature::sse2) || f.has(CpuFeature::sse3);
}

}  // namespace vomex
