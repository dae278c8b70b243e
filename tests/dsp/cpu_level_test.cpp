// Level from the processor's feature words and the names written to the log.
#include "dsp/cpu_level.h"

#include <gtest/gtest.h>

#include <string>

namespace vomex {
namespace {

constexpr unsigned kSse3 = 1u << 0;   // ECX
constexpr unsigned kMmx = 1u << 23;   // EDX
constexpr unsigned kSse2 = 1u << 26;  // EDX

TEST(CpuLevel, LevelFromFeatureWords) {
    constexpr struct {
        unsigned ecx;
        unsigned edx;
        int level;
        int error_code;
    } kCases[] = {
        {kSse3, kSse2 | kMmx, 3, 0},       {kSse3, 0, 3, 0},  // each flag is tested on its own:
                                                              // SSE3 alone is enough
        {0, kSse2 | kMmx, 2, 0},           {0, kSse2, 2, 0}, {0, kMmx, 1, 0}, {0, 0, 0, 264},
        {~kSse3, ~(kSse2 | kMmx), 0, 264},  // every other feature, none of ours
    };
    for (const auto& c : kCases) {
        const CpuDetection d = cpu_level_from_features({c.ecx, c.edx});
        EXPECT_EQ(d.level, c.level) << std::hex << "ecx " << c.ecx << " edx " << c.edx;
        EXPECT_EQ(d.error_code, c.error_code) << std::hex << "ecx " << c.ecx << " edx " << c.edx;
    }
}

TEST(CpuLevel, LogNames) {
    EXPECT_EQ(std::string(cpu_level_name(1)), "MMX/ISSE");
    EXPECT_EQ(std::string(cpu_level_name(2)), "SSE2");
    EXPECT_EQ(std::string(cpu_level_name(3)), "SSE3");
}

}  // namespace
}  // namespace vomex
