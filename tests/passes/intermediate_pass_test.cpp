#include "passes/intermediate_pass.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pass_fakes.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;

EncoderSettings two_pass_settings(std::int32_t bitrate, std::int32_t max_bitrate, int bias = 0) {
    EncoderSettings s;
    s.bitrate = bitrate;
    s.max_bitrate = max_bitrate;
    s.bias = bias;
    s.frame_rate = 25.0;
    s.bitrate_threshold = 0;
    return s;
}

// The pass-1 tables of GOPs given as (frames, bytes).
struct FirstPass {
    std::unique_ptr<PassTables> tables = std::make_unique<PassTables>();
    int groups = 0;

    explicit FirstPass(const std::vector<std::pair<int, std::int32_t>>& gops) {
        for (const auto& [n, bytes] : gops) {
            ++groups;
            tables->group_length[static_cast<std::size_t>(groups)] = n;
            tables->first_pass_bytes[static_cast<std::size_t>(groups)] = bytes;
        }
    }
};

// The average of a set of targets, written out from its definition.
std::int64_t average_of(const BitAllocation& a, double frame_rate) {
    std::int64_t bytes = 0;
    double frames = 0;
    for (int g = 1; g <= a.group_count; ++g) {
        bytes += a.target[static_cast<std::size_t>(g)];
        frames += a.periods[static_cast<std::size_t>(g)];
    }
    return std::llround(8.0 * static_cast<double>(bytes) / (frames / frame_rate));
}

std::int32_t target(const BitAllocation& a, int g) {
    return a.target[static_cast<std::size_t>(g)];
}

// Bytes of a 15-frame GOP at 25 frames/s carrying `rate` bit/s.
std::int32_t gop_bytes(std::int64_t rate) {
    return static_cast<std::int32_t>(rate * 15 / 200);
}

class IntermediatePass : public ::testing::Test {
  protected:
    std::unique_ptr<BitAllocation> allocation = std::make_unique<BitAllocation>();
};

TEST_F(IntermediatePass, GoalMovesBothBoundsByTheBias) {
    struct Case {
        int bias;
        std::int64_t minimum;
        std::int64_t maximum;
    };
    // b 5,000,000, M 8,000,000: f = 0.625^1.2 = 0.56893, min = b - trunc(f * 3,000,000).
    const Case cases[] = {
        {0, 3'293'222, 8'000'000},
        {50, 3'293'222 + (5'000'000 - 3'293'222) / 2, 6'500'000},
        {100, 5'000'000, 5'000'000},
    };
    for (const Case& c : cases) {
        const AllocationGoal goal =
            allocation_goal(two_pass_settings(5'000'000, 8'000'000, c.bias));
        EXPECT_EQ(goal.bitrate, 5'000'000) << c.bias;
        EXPECT_EQ(goal.minimum, c.minimum) << c.bias;
        EXPECT_EQ(goal.maximum, c.maximum) << c.bias;
    }
}

TEST_F(IntermediatePass, AverageAlreadyOnTargetKeepsEverySize) {
    // 4, 6 and 5 Mbit/s GOPs of 15 frames: the average is exactly 5 Mbit/s.
    const FirstPass pass({{15, 300'000}, {15, 450'000}, {15, 375'000}});
    const auto settings = two_pass_settings(5'000'000, 8'000'000);
    const IntermediatePassFigures figures =
        allocate_bits(settings, *pass.tables, pass.groups, *allocation);
    EXPECT_EQ(figures.bitrate_set, 5'000'000);
    for (int g = 1; g <= 3; ++g) {
        EXPECT_EQ(target(*allocation, g),
                  pass.tables->first_pass_bytes[static_cast<std::size_t>(g)]);
        EXPECT_EQ(allocation->frozen[static_cast<std::size_t>(g)], 0);
    }
    EXPECT_EQ(allocation->cumulative[3], 1'125'000);
}

// A GOP above the maximum is cut to it and frozen there; the others make up
// the difference, so the average comes back to the bitrate.
TEST_F(IntermediatePass, GopAboveTheMaximumIsCutAndNeverRaised) {
    const FirstPass pass({{15, 300'000}, {15, 700'000}, {15, 125'000}});
    const auto settings = two_pass_settings(5'000'000, 8'000'000);
    allocate_bits(settings, *pass.tables, pass.groups, *allocation);
    // cap = round(8,000,000 * 15 / (8 * 25)).
    EXPECT_EQ(target(*allocation, 2), 600'000);
    EXPECT_EQ(allocation->frozen[2], 1);
    EXPECT_GT(target(*allocation, 1), 300'000);
    EXPECT_GT(target(*allocation, 3), 125'000);
    // 8 * 1,125,000 bytes over 45 / 25 s is 5,000,000 bit/s.
    EXPECT_EQ(allocation->cumulative[3], 1'125'000);
    EXPECT_EQ(average_of(*allocation, 25.0), 5'000'000);
}

struct BudgetCase {
    const char* what;
    double frame_rate;
    std::int32_t bitrate;
    std::int32_t max_bitrate;
    int bias;
    std::vector<std::pair<int, std::int32_t>> gops;
};

class IntermediateBudget : public ::testing::TestWithParam<BudgetCase> {};

// Whatever the first pass gave, the targets meet the bitrate exactly, the
// cumulative table adds them up, and every GOP the cap froze stays at it.
TEST_P(IntermediateBudget, TargetsMeetTheBitrate) {
    const BudgetCase& c = GetParam();
    auto settings = two_pass_settings(c.bitrate, c.max_bitrate, c.bias);
    settings.frame_rate = c.frame_rate;
    const FirstPass pass(c.gops);
    auto allocation = std::make_unique<BitAllocation>();
    const IntermediatePassFigures figures =
        allocate_bits(settings, *pass.tables, pass.groups, *allocation);

    EXPECT_EQ(average_of(*allocation, c.frame_rate), c.bitrate);
    EXPECT_EQ(figures.bitrate_set, c.bitrate);
    std::int64_t sum = 0;
    const AllocationGoal goal = allocation_goal(settings);
    for (int g = 1; g <= pass.groups; ++g) {
        const auto i = static_cast<std::size_t>(g);
        sum += allocation->target[i];
        EXPECT_EQ(allocation->cumulative[i], sum) << g;
        if (allocation->frozen[i] != 0) {
            EXPECT_EQ(allocation->target[i],
                      std::llround(goal.maximum * allocation->periods[i] / (8.0 * c.frame_rate)))
                << g;
        }
    }
}

// GOPs of 12 to 15 frames (the last of 4) whose rates spread from `low` to
// `low` + 2 times mean_rate.
std::vector<std::pair<int, std::int32_t>> varied_gops(int count, std::int64_t mean_rate,
                                                      double frame_rate, double low = 0.3) {
    std::vector<std::pair<int, std::int32_t>> gops;
    unsigned state = 7;
    for (int g = 0; g < count; ++g) {
        state = state * 1103515245u + 12345u;
        const int n = g == count - 1 ? 4 : 12 + static_cast<int>((state >> 8) % 4);
        state = state * 1103515245u + 12345u;
        const double factor = low + static_cast<double>((state >> 8) % 1000) / 500.0;
        gops.emplace_back(n, static_cast<std::int32_t>(mean_rate * factor * n / (8 * frame_rate)));
    }
    return gops;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, IntermediateBudget,
    ::testing::Values(BudgetCase{"pass 1 too small", 25.0, 6'000'000, 9'000'000, 0,
                                 varied_gops(200, 2'000'000, 25.0)},
                      BudgetCase{"pass 1 too large", 25.0, 4'000'000, 8'000'000, 0,
                                 varied_gops(200, 9'000'000, 25.0)},
                      BudgetCase{"NTSC rate with bias", 30000.0 / 1001.0, 5'000'000, 9'800'000, 40,
                                 varied_gops(333, 5'500'000, 30000.0 / 1001.0)},
                      BudgetCase{"maximum equal to the bitrate", 25.0, 5'000'000, 5'000'000, 0,
                                 varied_gops(50, 4'000'000, 25.0)}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// With bias 100 the minimum and the maximum both equal the bitrate: GOPs
// above it are cut to it, those below are raised to it (rates from 0.6 to
// 2.6 times a mean below the bitrate, so the finest phase can get there).
TEST_F(IntermediatePass, FullBiasPushesEveryGopToTheAverage) {
    const auto gops = varied_gops(40, 3'000'000, 25.0, 0.6);
    const FirstPass pass(gops);
    std::vector<double> spread;
    for (int bias : {0, 100}) {
        allocate_bits(two_pass_settings(5'000'000, 8'000'000, bias), *pass.tables, pass.groups,
                      *allocation);
        double lowest = 1e12;
        double highest = 0;
        for (int g = 1; g <= pass.groups; ++g) {
            const auto i = static_cast<std::size_t>(g);
            const double rate = allocation->target[i] * 8.0 * 25.0 / allocation->periods[i];
            lowest = std::min(lowest, rate);
            highest = std::max(highest, rate);
        }
        spread.push_back(highest - lowest);
        if (bias == 100) {
            EXPECT_GT(lowest, 5'000'000 * 0.999);
            EXPECT_LT(highest, 5'000'000 * 1.001);
        }
    }
    EXPECT_GT(spread[0], 1'000'000.0);  // without the bias the GOPs keep their differences
}

// With pulldown a group's rate is over the fields it shows: 13 film frames
// from a three-field picture show 33 fields, the next 13 show 32.
TEST_F(IntermediatePass, PulldownRatesFollowTheFieldsEachGroupShows) {
    EncoderSettings s = two_pass_settings(5'000'000, 8'000'000);
    s.pulldown = true;
    s.frame_rate = 24000.0 / 1001.0;
    const FirstPass first({{13, 300'000}, {13, 300'000}});
    allocate_bits(s, *first.tables, first.groups, *allocation);
    EXPECT_DOUBLE_EQ(allocation->periods[1], 13.2);
    EXPECT_DOUBLE_EQ(allocation->periods[2], 12.8);
    for (const std::size_t g : {1u, 2u}) {
        EXPECT_EQ(allocation->rate[g],
                  group_rate(allocation->target[g], allocation->periods[g], s.frame_rate));
    }
    EXPECT_EQ(allocation->average, average_of(*allocation, s.frame_rate));
}

// The phases on hand-made tables, for their round limits.
class IntermediatePhases : public ::testing::Test {
  protected:
    void set(const std::vector<std::pair<std::int32_t, bool>>& gops) {
        a->group_count = static_cast<int>(gops.size());
        for (std::size_t g = 1; g <= gops.size(); ++g) {
            a->periods[g] = 15;
            a->target[g] = gops[g - 1].first;
            a->frozen[g] = gops[g - 1].second ? 1 : 0;
        }
        recompute_rates(*a, 25.0);
    }
    std::unique_ptr<BitAllocation> a = std::make_unique<BitAllocation>();
    AllocationGoal goal{25.0, 5'000'000, 3'293'222, 8'000'000, 0};
};

// One unfrozen GOP at 0.5 Mbit/s beside a frozen one at 6 Mbit/s: reaching
// 5 Mbit/s needs the first at 4 Mbit/s, a factor of 8. The finest phase stops
// after 10,000 steps of 0.01 % and the exact phase after 100,000 single bytes.
TEST_F(IntermediatePhases, FinestAndExactPhasesStopAtTheirRoundLimits) {
    set({{gop_bytes(500'000), false}, {gop_bytes(6'000'000), true}});
    EXPECT_EQ(run_finest_phase(*a, goal), 10'000);
    std::int64_t expected = gop_bytes(500'000);
    for (int round = 0; round < 10'000; ++round)
        expected = std::llround(static_cast<double>(expected) * 1.0001);
    EXPECT_EQ(target(*a, 1), expected);
    EXPECT_EQ(target(*a, 2), gop_bytes(6'000'000));

    EXPECT_EQ(run_exact_phase(*a, goal), 100'000);
    EXPECT_EQ(target(*a, 1), expected + 100'000);
    EXPECT_EQ(target(*a, 2), gop_bytes(6'000'000));
    EXPECT_LT(a->average, goal.bitrate);
    EXPECT_EQ(a->average, average_of(*a, 25.0));
}

// The finest phase raises only GOPs below the maximum and above the threshold.
TEST_F(IntermediatePhases, FinestPhaseRaisesOnlyBetweenThresholdAndMaximum) {
    goal.rate_threshold = 400'000;
    set({{gop_bytes(300'000), false},
         {gop_bytes(8'100'000), false},
         {gop_bytes(3'000'000), false}});
    run_finest_phase(*a, goal);
    EXPECT_EQ(target(*a, 1), gop_bytes(300'000));
    EXPECT_EQ(target(*a, 2), gop_bytes(8'100'000));
    EXPECT_GT(target(*a, 3), gop_bytes(3'000'000));
    EXPECT_GE(a->average, goal.bitrate);
}

TEST_F(IntermediatePhases, EveryGopFrozenLeavesTheAverageBelowTheTarget) {
    set({{gop_bytes(4'000'000), true}, {gop_bytes(4'500'000), true}});
    const std::int64_t before = a->average;
    EXPECT_EQ(run_finest_phase(*a, goal), 1);
    EXPECT_EQ(run_exact_phase(*a, goal), 1);
    EXPECT_EQ(target(*a, 1), gop_bytes(4'000'000));
    EXPECT_EQ(target(*a, 2), gop_bytes(4'500'000));
    EXPECT_EQ(a->average, before);
    EXPECT_LT(a->average, goal.bitrate);
}

// Growing by 1 % cannot change sizes below 50 bytes: the coarse phase ends
// after its first round instead of repeating it 10,000 times.
TEST_F(IntermediatePhases, ScalePhaseEndsWhenNothingCanChange) {
    set({{40, false}, {49, false}});
    EXPECT_EQ(run_scale_phase(*a, goal, 1.01, 0.99), 1);
    EXPECT_EQ(target(*a, 1), 40);
    EXPECT_EQ(target(*a, 2), 49);
}

// Shrinking takes bits only from GOPs above the minimum.
TEST_F(IntermediatePhases, ShrinkingSparesGopsAtTheMinimum) {
    set({{gop_bytes(3'000'000), false}, {gop_bytes(12'000'000), false}});
    const int rounds = run_scale_phase(*a, goal, 1.01, 0.99);
    EXPECT_GT(rounds, 1);
    EXPECT_LT(rounds, kScaleRoundLimit);
    EXPECT_EQ(target(*a, 1), gop_bytes(3'000'000));
    EXPECT_LE(a->average, goal.bitrate);
    EXPECT_EQ(a->average, average_of(*a, 25.0));
}

class IntermediateReport : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "vomex_intermediate_XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        dir_ = name;
        ASSERT_TRUE(open_log_file(log_, (dir_ / "job.log").string()));
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string log_text() {
        close_log_file(log_);
        std::ifstream in(dir_ / "job.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
    LogFile log_;
    testing::RecordingReport status_;
    std::unique_ptr<BitAllocation> allocation_ = std::make_unique<BitAllocation>();
};

TEST_F(IntermediateReport, StatusTextsProgressAndLogLines) {
    auto settings = two_pass_settings(5'000'000, 8'000'000);
    settings.log_enabled = true;
    settings.frame_count = 45;
    const FirstPass pass({{15, 300'000}, {15, 700'000}, {15, 125'000}});
    std::vector<float> clock = {10.0f, 12.5f};
    std::size_t tick = 0;
    const IntermediatePassFigures figures =
        run_intermediate_pass(settings, *pass.tables, pass.groups, *allocation_, status_, log_,
                              [&] { return clock[std::min(tick++, clock.size() - 1)]; });

    EXPECT_EQ(status_.passes, std::vector<PassKind>{PassKind::intermediate});
    EXPECT_EQ(status_.events,
              (std::vector<std::string>{"pass 3 0", "progress 25", "progress 50", "progress 75"}));
    EXPECT_EQ(figures.bitrate_set, 5'000'000);
    // round(5,000,000 * 45 / 25 / 8192) = round(1098.6)
    EXPECT_EQ(figures.estimated_length_kb, 1099);
    EXPECT_DOUBLE_EQ(figures.elapsed_seconds, 2.5);
    EXPECT_EQ(log_text(),
              "\n"
              "              --------------------------------\n"
              "              | encoding - intermediate pass |\n"
              "              --------------------------------\n"
              "\n"
              "bitrate set to:                  5000000 b/s\n"
              "est. outfile length:                1099 kB\n"
              "intermediate encoding time:          2.5 s\n");
}

TEST_F(IntermediateReport, NothingLoggedWithoutALog) {
    auto settings = two_pass_settings(5'000'000, 8'000'000);
    settings.frame_count = 45;
    const FirstPass pass({{15, 300'000}, {15, 450'000}, {15, 375'000}});
    run_intermediate_pass(settings, *pass.tables, pass.groups, *allocation_, status_, log_,
                          [] { return 1.0f; });
    EXPECT_EQ(log_text(), "");
    EXPECT_EQ(status_.events.size(), 4u);
}

}  // namespace
}  // namespace vomex
