// The instruction sets from the processor's identification words, their names
// in the log, and which kernel entries a table gets when *CPU caps the sets.
#include "dsp/cpu_features.h"

#include <gtest/gtest.h>

#include <string>

#include "dsp/kernels.h"

namespace vomex {
namespace {

constexpr std::uint32_t kSse3 = 1u << 0;   // function 1, ECX
constexpr std::uint32_t kMmx = 1u << 23;   // function 1, EDX
constexpr std::uint32_t kSse2 = 1u << 26;  // function 1, EDX
constexpr std::uint32_t kAvx2 = 1u << 5;   // function 7, EBX

TEST(CpuFeatures, EachSetFromItsOwnFlag) {
    using F = CpuFeature;
    const struct {
        CpuIdWords words;
        CpuFeatures expected;
    } cases[] = {
        {{kSse3, kSse2 | kMmx, kAvx2, true}, {F::mmx, F::sse2, F::sse3, F::avx2}},
        {{kSse3, kSse2 | kMmx, 0, true}, {F::mmx, F::sse2, F::sse3}},
        // AVX2 is unusable when the system does not save the 256-bit registers.
        {{kSse3, kSse2 | kMmx, kAvx2, false}, {F::mmx, F::sse2, F::sse3}},
        {{kSse3, 0, 0, false}, {F::sse3}},  // SSE3 alone is enough
        {{0, kSse2, 0, false}, {F::sse2}},
        {{0, kMmx, 0, false}, {F::mmx}},
        {{0, 0, 0, false}, {}},
        {{~kSse3, ~(kSse2 | kMmx), ~kAvx2, true}, {}},  // every other feature, none of ours
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cpu_features_from(c.words), c.expected)
            << std::hex << "ecx " << c.words.leaf1_ecx << " edx " << c.words.leaf1_edx;
    }
}

TEST(CpuFeatures, LogNameAndWhetherTheSetupMayGoOn) {
    using F = CpuFeature;
    EXPECT_EQ(cpu_log_name({F::mmx}), "MMX/ISSE");
    EXPECT_EQ(cpu_log_name({F::mmx, F::sse2}), "SSE2");
    EXPECT_EQ(cpu_log_name({F::mmx, F::sse2, F::sse3}), "SSE3");
    // The log names the newest kernels that run.
    EXPECT_EQ(cpu_log_name({F::mmx, F::sse2, F::sse3, F::avx2}), "AVX2");
    EXPECT_EQ(cpu_log_name({F::sse3}), "SSE3");
    EXPECT_EQ(cpu_log_name({}), "");
    EXPECT_TRUE(has_a_kernel_set({F::sse3}));
    EXPECT_FALSE(has_a_kernel_set({}));
    EXPECT_FALSE(has_a_kernel_set({F::avx2}));
}

// *CPU keeps only the sets it allows: the table equals the one built from
// exactly those sets, and each set changes the entries it has paths for.
TEST(CpuFeatures, CappingSelectsTheEntriesOfTheAllowedSets) {
    using F = CpuFeature;
    const CpuFeatures everything = kAllowAll;
    const DspKernels portable = make_dsp_kernels({});
    const DspKernels sse2 = make_dsp_kernels({F::mmx, F::sse2});
    const DspKernels sse3 = make_dsp_kernels({F::mmx, F::sse2, F::sse3});
    const DspKernels avx2 = make_dsp_kernels(everything);
    EXPECT_TRUE(make_dsp_kernels(everything & kAllowMmx) == portable);
    EXPECT_TRUE(make_dsp_kernels(everything & kAllowSse2) == sse2);
    EXPECT_TRUE(make_dsp_kernels(everything & kAllowSse3) == sse3);
    EXPECT_TRUE(make_dsp_kernels(everything & kAllowAll) == avx2);
    // A forced set the processor lacks is not added.
    EXPECT_TRUE(make_dsp_kernels(CpuFeatures{F::mmx, F::sse2} & kAllowSse3) == sse2);
#if defined(__x86_64__)
    EXPECT_NE(sse2.quantize_intra, portable.quantize_intra);
    EXPECT_NE(sse2.fdct_s16, portable.fdct_s16);
    EXPECT_NE(sse2.fetch_block_8x8, portable.fetch_block_8x8);
    // SSE3 changes only the two kernels that read unaligned picture rows.
    EXPECT_NE(sse3.sad_at, sse2.sad_at);
    EXPECT_NE(sse3.fetch_block_16x16_any, sse2.fetch_block_16x16_any);
    EXPECT_EQ(sse3.sad_buffer, sse2.sad_buffer);
    EXPECT_EQ(sse3.quantize_intra, sse2.quantize_intra);
    // AVX2 replaces the motion search's SAD and the whole-plane arithmetic.
    EXPECT_NE(avx2.sad_at, sse3.sad_at);
    EXPECT_NE(avx2.sad_buffer, sse3.sad_buffer);
    EXPECT_NE(avx2.average_bytes_256, sse3.average_bytes_256);
    EXPECT_EQ(avx2.fetch_block_16x16_any, sse3.fetch_block_16x16_any);
#else
    EXPECT_TRUE(avx2 == portable);
#endif
}

}  // namespace
}  // namespace vomex
