#include "passes/intermediate_pass.h"

#include <cmath>
#include <limits>

#include "config/display_cadence.h"
#include "config/settings_derivation.h"

namespace vomex {
namespace {

// round(value) with halves away from zero, kept inside the 32-bit range of
// the size tables.
std::int32_t round_to_size(double value) {
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    if (!(value > kLow)) return std::numeric_limits<std::int32_t>::min();
    if (!(value < kHigh)) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::llround(value));
}

std::int64_t average_rate(std::int64_t total_bytes, double total_periods, double frame_rate) {
    if (total_periods <= 0.0) return 0;  // no GOP at all
    const double seconds = total_periods / frame_rate;
    return std::llround(static_cast<double>(8 * total_bytes) / seconds);
}

double total_periods(const BitAllocation& a) {
    double periods = 0.0;
    for (int g = 1; g <= a.group_count; ++g) periods += a.periods[static_cast<std::size_t>(g)];
    return periods;
}

std::int64_t total_bytes(const BitAllocation& a) {
    std::int64_t bytes = 0;
    for (int g = 1; g <= a.group_count; ++g) bytes += a.target[static_cast<std::size_t>(g)];
    return bytes;
}

// Multiplies T[g] by `factor` (rounded) for every g that `selected` accepts;
// recomputes the rates. Returns whether any target changed.
template <class Selected>
bool scale_targets(BitAllocation& a, double factor, double frame_rate, Selected&& selected) {
    bool changed = false;
    for (int g = 1; g <= a.group_count; ++g) {
        const auto i = static_cast<std::size_t>(g);
        if (!selected(i)) continue;
        const std::int32_t scaled = round_to_size(static_cast<double>(a.target[i]) * factor);
        changed = changed || scaled != a.target[i];
        a.target[i] = scaled;
    }
    recompute_rates(a, frame_rate);
    return changed;
}

// Adds `step` bytes to every s-th unfrozen GOP (g = 1, 1 + s, ...), keeping
// the rates and the average current; returns the bytes added in all.
std::int64_t step_targets(BitAllocation& a, int s, int step, double frame_rate) {
    std::int64_t added = 0;
    for (int g = 1; g <= a.group_count; g += s) {
        const auto i = static_cast<std::size_t>(g);
        if (a.frozen[i] != 0) continue;
        a.target[i] += step;
        a.rate[i] = group_rate(a.target[i], a.periods[i], frame_rate);
        added += step;
    }
    return added;
}

IntermediatePassFigures allocate(const EncoderSettings& settings, const PassTables& tables,
                                 int group_count, BitAllocation& a, StatusReport* status) {
    const AllocationGoal goal = allocation_goal(settings);
    a.group_count = group_count;
    std::int64_t first_display = 0;
    for (int g = 1; g <= group_count; ++g) {
        const auto i = static_cast<std::size_t>(g);
        const int n = tables.group_length[i];
        a.periods[i] = display_periods(settings.pulldown, first_display, n);
        first_display += n;
        a.target[i] = tables.first_pass_bytes[i];
        a.frozen[i] = 0;
    }
    recompute_rates(a, goal.frame_rate);

    auto progress = [&](int percent) {
        if (status != nullptr) status->intermediate_progress(percent);
    };
    run_scale_phase(a, goal, 1.01, 0.99);
    progress(25);
    run_scale_phase(a, goal, 1.001, 0.999);
    progress(50);
    apply_cap(a, goal);
    run_finest_phase(a, goal);
    progress(75);
    run_exact_phase(a, goal);

    std::int64_t sum = 0;
    for (int g = 1; g <= group_count; ++g) {
        const auto i = static_cast<std::size_t>(g);
        sum += a.target[i];
        a.cumulative[i] = sum;
    }

    IntermediatePassFigures figures;
    figures.bitrate_set = static_cast<std::int32_t>(a.average);
    figures.estimated_length_kb = static_cast<std::int32_t>(std::llround(
        static_cast<double>(a.average) * settings.frame_count / settings.frame_rate / 8192.0));
    return figures;
}

}  // namespace

AllocationGoal allocation_goal(const EncoderSettings& settings) {
    const BitrateBounds bounds =
        bitrate_bounds(settings.bitrate, settings.max_bitrate, settings.bias);
    return {settings.frame_rate, settings.bitrate, bounds.min_bitrate, bounds.max_bitrate,
            settings.bitrate_threshold};
}

std::int64_t group_rate(std::int64_t bytes, double periods, double frame_rate) {
    return std::llround(static_cast<double>(bytes) * 8.0 * frame_rate / periods);
}

void recompute_rates(BitAllocation& a, double frame_rate) {
    for (int g = 1; g <= a.group_count; ++g) {
        const auto i = static_cast<std::size_t>(g);
        a.rate[i] = group_rate(a.target[i], a.periods[i], frame_rate);
    }
    a.average = average_rate(total_bytes(a), total_periods(a), frame_rate);
}

int run_scale_phase(BitAllocation& a, const AllocationGoal& goal, double up, double down) {
    int rounds = 0;
    if (a.average < goal.bitrate) {
        while (a.average < goal.bitrate && rounds < kScaleRoundLimit) {
            ++rounds;
            if (!scale_targets(a, up, goal.frame_rate, [](std::size_t) { return true; })) break;
        }
    } else if (a.average > goal.bitrate) {
        // Only GOPs above the minimum give bits away.
        while (a.average > goal.bitrate && rounds < kScaleRoundLimit) {
            ++rounds;
            if (!scale_targets(a, down, goal.frame_rate,
                               [&](std::size_t i) { return a.rate[i] > goal.minimum; })) {
                break;
            }
        }
    }
    return rounds;
}

void apply_cap(BitAllocation& a, const AllocationGoal& goal) {
    for (int g = 1; g <= a.group_count; ++g) {
        const auto i = static_cast<std::size_t>(g);
        const std::int32_t cap = round_to_size(static_cast<double>(goal.maximum) * a.periods[i] /
                                               (8.0 * goal.frame_rate));
        if (a.target[i] > cap) {
            a.target[i] = cap;
            a.frozen[i] = 1;
        } else {
            a.frozen[i] = 0;
        }
    }
    recompute_rates(a, goal.frame_rate);
}

int run_finest_phase(BitAllocation& a, const AllocationGoal& goal) {
    int rounds = 0;
    if (a.average > goal.bitrate) {
        while (a.average > goal.bitrate && rounds < kScaleRoundLimit) {
            ++rounds;
            if (!scale_targets(a, 0.9999, goal.frame_rate,
                               [&](std::size_t i) { return a.frozen[i] == 0; })) {
                break;
            }
        }
    } else if (a.average < goal.bitrate) {
        // Raising stops short of the maximum and leaves GOPs at or below the
        // threshold alone.
        while (a.average < goal.bitrate && rounds < kScaleRoundLimit) {
            ++rounds;
            if (!scale_targets(a, 1.0001, goal.frame_rate, [&](std::size_t i) {
                    return a.frozen[i] == 0 && a.rate[i] < goal.maximum &&
                           a.rate[i] > goal.rate_threshold;
                })) {
                break;
            }
        }
    }
    return rounds;
}

int run_exact_phase(BitAllocation& a, const AllocationGoal& goal) {
    const double periods = total_periods(a);
    std::int64_t bytes = total_bytes(a);
    int rounds = 0;
    // Ever finer strides: each one moves the average by less per round, so
    // the overshoot of one stride is taken back in smaller steps by the next.
    for (int s = 1; s <= kExactLargestStride && a.average != goal.bitrate; ++s) {
        const bool lower = a.average > goal.bitrate;
        const int step = lower ? -1 : 1;
        while ((lower ? a.average > goal.bitrate : a.average < goal.bitrate)) {
            if (rounds == kExactRoundLimit) return rounds;
            ++rounds;
            const std::int64_t added = step_targets(a, s, step, goal.frame_rate);
            // Without an unfrozen GOP in this stride the rounds would change
            // nothing until the limit.
            if (added == 0) return rounds;
            bytes += added;
            a.average = average_rate(bytes, periods, goal.frame_rate);
        }
    }
    return rounds;
}

IntermediatePassFigures allocate_bits(const EncoderSettings& settings, const PassTables& tables,
                                      int group_count, BitAllocation& allocation) {
    return allocate(settings, tables, group_count, allocation, nullptr);
}

IntermediatePassFigures run_intermediate_pass(const EncoderSettings& settings,
                                              const PassTables& tables, int group_count,
                                              BitAllocation& allocation, StatusReport& status,
                                              LogFile& log,
                                              const std::function<float()>& elapsed_seconds) {
    status.pass_started(PassKind::intermediate, 0);
    const float start = elapsed_seconds();
    if (settings.log_enabled) write_pass_heading(log, LogHeading::intermediate);

    IntermediatePassFigures figures = allocate(settings, tables, group_count, allocation, &status);

    figures.elapsed_seconds = static_cast<double>(elapsed_seconds() - start);
    if (settings.log_enabled) write_intermediate_figures(log, figures);
    return figures;
}

}  // namespace vomex
