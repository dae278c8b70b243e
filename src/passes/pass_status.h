// The pass figures as the status window shows them.
#pragma once

#include <string>

#include "passes/group_source.h"
#include "passes/pass_counters.h"
#include "passes/status_sink.h"

namespace vomex {

// CPU seconds as "hh:mm:ss": hours right-aligned in two positions, minutes and
// seconds with leading zeros.
std::string format_cpu_time(int seconds);

// Percentage as three characters and "%", e.g. " 42%".
std::string format_percent(int percent);

struct GroupStatusOptions {
    bool show_bitrates = false;  // one-pass modes and pass 2
    double frame_rate = 0.0;
};

// Everything the window shows after a group: counts, speeds, times, bitrates,
// the group's shape and the progress.
void show_group_status(StatusSink& status, const PassCounters& counters, const GroupDecision& group,
                       GroupStatusOptions options);

}  // namespace vomex
