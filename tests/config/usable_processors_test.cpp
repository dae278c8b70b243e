// The processors a job may use are those of its affinity mask, and a job
// codes with no more lanes than that, whatever -threads asks for.
#include "config/usable_processors.h"

#include <gtest/gtest.h>

#include "support/affinity_limit.h"

namespace vomex {
namespace {

TEST(UsableProcessors, FollowTheAffinityMask) {
    const testing::AffinityLimit limit(2);
    if (!limit.applied()) GTEST_SKIP() << "fewer than 2 processors to limit to";
    EXPECT_EQ(usable_processors(), 2);
}

TEST(UsableProcessors, LanesNeverExceedThem) {
    const testing::AffinityLimit limit(2);
    if (!limit.applied()) GTEST_SKIP() << "fewer than 2 processors to limit to";
    struct Case {
        int threads;
        int lanes;
    };
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{16, 2}, Case{64, 2}}) {
        EXPECT_EQ(coding_lanes(c.threads), c.lanes) << "-threads " << c.threads;
    }
}

TEST(UsableProcessors, OneProcessorCodesSerially) {
    const testing::AffinityLimit limit(1);
    if (!limit.applied()) GTEST_SKIP() << "the affinity mask cannot be set";
    EXPECT_EQ(usable_processors(), 1);
    EXPECT_EQ(coding_lanes(8), 1);
}

}  // namespace
}  // namespace vomex
