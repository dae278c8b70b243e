#include "passes/group_decision.h"

#include <algorithm>

#include "config/display_cadence.h"
#include "config/encoder_settings.h"

namespace vomex {
namespace {

// Automatic groups: still and moderate motion take two B-pictures between
// references, fast motion one.
constexpr int kAutoLength = 15;
constexpr int kAutoFastLength = 14;
constexpr int kStillBelow = 1;
constexpr int kModerateBelow = 17;
// Balancing is only worth it for groups this short or automatic ones.
constexpr int kLongestBalancedGop = 18;

// One row of the balancing table: the previous group's length b, the smallest
// length a it applies to (exactly that length when exact), and the
// replacement per B-count, closed and open.
struct BalanceRow {
    int b;
    int a;
    bool exact;
    int closed[4];
    int open[4];
};

constexpr BalanceRow kBalanceRows[] = {
    {9, 15, false, {14, 13, 13, 13}, {14, 14, 12, 14}},
    {8, 16, false, {15, 15, 13, 15}, {15, 14, 15, 15}},
    {7, 17, false, {16, 15, 16, 16}, {16, 16, 15, 16}},
    {6, 18, true, {17, 17, 16, 17}, {17, 16, 15, 17}},
};

}  // namespace

GopRules gop_rules_of(const EncoderSettings& s) {
    return {s.gop_auto,
            s.gop_length,
            s.b_frames,
            s.closed_gops,
            s.scene_change_detection,
            s.pulldown ? kPulldownLongestGroup : kMaxGroupLength};
}

int look_ahead_length(const GopRules& rules, int frames_left) {
    return std::min(frames_left, rules.gop_auto ? kAutoLookAhead : 2 * rules.gop_length);
}

int motion_cap(const GopRules& rules) {
    return rules.gop_auto ? kAutoMotionCap : rules.gop_length;
}

CutDistance distance_to_cut(std::span<const std::int32_t> metric,
                            std::span<const std::int32_t> motion, int look_ahead, int cap,
                            bool first_frame_joins) {
    CutDistance cut;
    const auto is_cut = [&](int i) {
        const std::int32_t m = metric[static_cast<std::size_t>(i)];
        if (i == 1 && first_frame_joins) return m >= kForcedCutMetric;
        return m >= kSceneCutMetric;
    };
    // Frame e lies i frames after the first one.
    while (cut.i < look_ahead && !is_cut(cut.i)) {
        if (cut.i <= cap) cut.motion_sum += motion[static_cast<std::size_t>(cut.i)];
        ++cut.i;
    }
    return cut;
}

int motion_class(int motion_sum, int i, int cap) {
    const int average = motion_sum / std::min(i, cap);
    if (average < kStillBelow) return 1;
    if (average < kModerateBelow) return 2;
    return 3;
}

bool group_is_closed(const GopRules& rules, bool closed_flag, std::int32_t first_metric) {
    return closed_flag || (rules.scene_change_detection && first_metric >= kSceneCutMetric) ||
           first_metric == kForcedCutMetric || rules.closed_gops;
}

std::optional<int> balanced_length(int a, int b, int m, bool closed) {
    for (const BalanceRow& row : kBalanceRows) {
        if (b != row.b) continue;
        if (row.exact ? a != row.a : a < row.a) return std::nullopt;
        const int column = std::clamp(m, 0, 3);
        return closed ? row.closed[column] : row.open[column];
    }
    return std::nullopt;
}

GroupChoice decide_group(const GopRules& rules, std::span<const std::int32_t> metric,
                         std::span<const std::int32_t> motion, int frames_left,
                         GroupHistory& history) {
    const int look_ahead = look_ahead_length(rules, frames_left);
    const int cap = motion_cap(rules);
    // A cut right after the encode's first frame would leave that frame a
    // group of its own: an I-picture alone, followed by the next group's,
    // that pass 2 can give no fair share of the bits (and that would set its
    // rate control's long-term multiplier). The frame joins the group after
    // the cut instead.
    const CutDistance cut =
        distance_to_cut(metric, motion, look_ahead, cap, history.first_group);
    const int i = cut.i;

    GroupChoice choice;
    choice.n = rules.gop_length;
    choice.m = rules.b_frames;
    choice.closed = group_is_closed(rules, history.closed_next, metric[0]);
    if (rules.gop_auto) {
        const bool fast = motion_class(cut.motion_sum, i, cap) == 3;
        choice.n = std::min(fast ? kAutoFastLength : kAutoLength, rules.longest_auto_group);
        choice.m = fast ? 1 : 2;
    }

    // A cut beyond the planned length: split the distance into groups of a
    // similar size rather than leave a short remainder before the cut.
    if (i > choice.n) {
        if (rules.gop_auto) {
            choice.n = split_group_length(choice.m, i);
            // Closed groups with one B-picture between references take one frame more.
            if (choice.closed && choice.m == 1) ++choice.n;
            choice.n = std::min(choice.n, rules.longest_auto_group);
        } else {
            choice.n = std::min(split_group_length(choice.m, i), rules.gop_length);
        }
    }
    if (i <= choice.n) choice.n = i;

    // Even out a long group that follows a short one.
    if (rules.gop_auto || rules.gop_length <= kLongestBalancedGop) {
        const int a = choice.n;
        const int b = history.previous_length;
        history.older_length = history.previous_length;
        history.previous_length = a;
        if (const std::optional<int> replaced = balanced_length(a, b, choice.m, choice.closed)) {
            choice.n = *replaced;
            history.previous_length = choice.n;
        }
    }
    history.closed_next = choice.closed;
    history.first_group = false;
    return choice;
}

}  // namespace vomex
