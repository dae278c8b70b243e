// The figures a pass reports after each group, from its running counters.
#pragma once

#include "passes/group_source.h"
#include "passes/pass_counters.h"
#include "passes/status_report.h"
#include "passes/vbv_model.h"

namespace vomex {

struct GroupReportOptions {
    bool with_bitrates = false;  // one-pass modes and pass 2
    double frame_rate = 0.0;
    const VbvModel* vbv = nullptr;  // the passes that run the VBV check
};

// Counts, speeds, times, bitrates, VBV counters, the group's shape and the
// progress after a group.
GroupReport group_report(const PassCounters& counters, const GroupDecision& group,
                         const GroupReportOptions& options);

}  // namespace vomex
