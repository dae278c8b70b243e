// The intermediate pass between the two passes of a two-pass encode: it turns
// the bytes every GOP took in pass 1 into a target size per GOP, so that the
// whole stream meets the average bitrate while no GOP goes beyond the
// maximum, lowered (and the minimum raised) toward the average by the bias.
//
// The targets are scaled in phases of shrinking steps: coarse (1 %), fine
// (0.1 %), a cap at the maximum that freezes the GOPs it cuts, finest (0.01 %
// of the unfrozen GOPs) and an exact phase that moves single bytes until the
// average hits the bitrate. Each phase has a round limit and stops where it
// got to when the limit is reached.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "config/encoder_settings.h"
#include "config/log_file.h"
#include "config/log_report.h"
#include "passes/first_pass.h"
#include "passes/status_report.h"

namespace vomex {

inline constexpr int kScaleRoundLimit = 10'000;
inline constexpr int kExactRoundLimit = 100'000;
inline constexpr int kExactLargestStride = 1'000;

// The allocation tables by GOP number g = 1 ... group_count, sized once for
// the largest encode.
struct BitAllocation {
    int group_count = 0;
    // Display time per GOP in frame periods: its frames without pulldown
    // (config/display_cadence.h); not changed by the pass.
    std::vector<double> periods = std::vector<double>(kMaxGroups + 1, 0.0);
    // T[g]: target bytes.
    std::vector<std::int32_t> target = std::vector<std::int32_t>(kMaxGroups + 1, 0);
    // R[g]: bitrate of T[g], bit/s (wider than the 32 bits a sane rate needs,
    // so an absurd size cannot overflow it).
    std::vector<std::int64_t> rate = std::vector<std::int64_t>(kMaxGroups + 1, 0);
    // F[g]: cut to the maximum by the cap; the finest and exact phases leave it.
    std::vector<std::uint8_t> frozen = std::vector<std::uint8_t>(kMaxGroups + 1, 0);
    // C[g] = T[1] + ... + T[g].
    std::vector<std::int64_t> cumulative = std::vector<std::int64_t>(kMaxGroups + 1, 0);
    // Average bitrate of the targets, bit/s.
    std::int64_t average = 0;
};

// What the phases work toward.
struct AllocationGoal {
    double frame_rate = 25.0;
    std::int64_t bitrate = 0;         // b
    std::int64_t minimum = 0;         // mn, raised by the bias
    std::int64_t maximum = 0;         // M, lowered by the bias
    std::int64_t rate_threshold = 0;  // bitrate_threshold
};

// Goal of a job: its bitrate, and the minimum and maximum moved by `bias`.
AllocationGoal allocation_goal(const EncoderSettings& settings);

// r(size, g) = round(size * 8 * frame_rate / n), n the GOP's display periods.
std::int64_t group_rate(std::int64_t bytes, double periods, double frame_rate);

// round(8 * sum T / (sum n / frame_rate)) over the allocation's GOPs, and
// every R[g], into the allocation.
void recompute_rates(BitAllocation& allocation, double frame_rate);

// The phases, each on the tables as the previous one left them; each returns
// the rounds it ran. A round that changes no target would be repeated
// unchanged until the limit, so the phase ends there with the same tables.
int run_scale_phase(BitAllocation& allocation, const AllocationGoal& goal, double up, double down);
void apply_cap(BitAllocation& allocation, const AllocationGoal& goal);
int run_finest_phase(BitAllocation& allocation, const AllocationGoal& goal);
int run_exact_phase(BitAllocation& allocation, const AllocationGoal& goal);

// Copies the pass-1 tables (group_count GOPs), runs all phases and fills
// C[g]; returns the figures for the log. No status or log output.
IntermediatePassFigures allocate_bits(const EncoderSettings& settings, const PassTables& tables,
                                      int group_count, BitAllocation& allocation);

// The whole intermediate pass as the pass-1 thread runs it: status texts,
// the log heading, the allocation with progress 25, 50 and 75 after the
// coarse, fine and finest phases, and the log lines at the end. Throws
// a write failure (EncodeError) when the log cannot be written.
IntermediatePassFigures run_intermediate_pass(const EncoderSettings& settings,
                                              const PassTables& tables, int group_count,
                                              BitAllocation& allocation, StatusReport& status,
                                              LogFile& log,
                                              const std::function<float()>& elapsed_seconds);

}  // namespace vomex
