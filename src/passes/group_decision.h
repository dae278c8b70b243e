// The group-of-pictures decision: from the scene metrics and motion of the
// frames ahead, how many frames the next group takes, how many B-pictures lie
// between its references and whether it is closed. Pure functions over small
// windows of per-frame values, so the rules can be checked without frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "passes/group_structure.h"

namespace vomex {

struct EncoderSettings;

// Frames looked at with automatic groups; fixed groups look twice their length
// ahead.
inline constexpr int kAutoLookAhead = 30;
inline constexpr int kMaxLookAhead = 2 * kMaxGroupLength;
// Motion is averaged over at most this many frames with automatic groups.
inline constexpr int kAutoMotionCap = 15;
// A frame whose scene metric reaches this begins a new scene.
inline constexpr std::int32_t kSceneCutMetric = 18;
// The metric of a frame that must begin a group (a chapter mark).
inline constexpr std::int32_t kForcedCutMetric = 10000;

// The settings the decision depends on.
struct GopRules {
    bool gop_auto = true;
    int gop_length = 15;
    int b_frames = 2;
    bool closed_gops = false;
    bool scene_change_detection = true;
    // Automatic groups take at most this many frames (with pulldown the
    // DVD limit of 36 displayed fields); fixed ones are coded as asked.
    int longest_auto_group = kMaxGroupLength;
};

GopRules gop_rules_of(const EncoderSettings& settings);

// What one decision leaves for the next.
struct GroupHistory {
    bool closed_next = true;  // the first group of an encode is closed
    int previous_length = 0;
    int older_length = 0;
    bool first_group = true;  // no group decided yet
};

struct GroupChoice {
    int n = 0;
    int m = 0;
    bool closed = true;
};

struct CutDistance {
    int i = 1;           // frames from the group's first frame to the next cut
    int motion_sum = 0;  // motion of the frames after the first, up to the cap
};

// Frames the decision may look at.
int look_ahead_length(const GopRules& rules, int frames_left);

// Frames whose motion counts towards the motion class.
int motion_cap(const GopRules& rules);

// metric and motion start at the group's first frame and hold at least
// look_ahead entries. With first_frame_joins, a detected cut right after the
// first frame is passed over (not a forced one, a chapter's).
CutDistance distance_to_cut(std::span<const std::int32_t> metric,
                            std::span<const std::int32_t> motion, int look_ahead, int cap,
                            bool first_frame_joins = false);

// 1 still, 2 moderate, 3 fast motion.
int motion_class(int motion_sum, int i, int cap);

bool group_is_closed(const GopRules& rules, bool closed_flag, std::int32_t first_metric);

// The length that replaces a group of a frames after one of b frames, or none
// when the pair needs no balancing.
std::optional<int> balanced_length(int a, int b, int m, bool closed);

// Decides the group that starts at the first entry of metric and motion;
// frames_left counts the frames of the range not yet given to a group (at
// least 1). The windows hold at least look_ahead_length(rules, frames_left)
// entries. Updates the history: the previous lengths and the closed flag,
// which the caller clears once the group is coded.
GroupChoice decide_group(const GopRules& rules, std::span<const std::int32_t> metric,
                         std::span<const std::int32_t> motion, int frames_left,
                         GroupHistory& history);

}  // namespace vomex
