#include "passes/pass_status.h"

namespace vomex {

GroupReport group_report(const PassCounters& c, const GroupDecision& group,
                         const GroupReportOptions& options) {
    GroupReport r;
    r.pictures_coded = c.pictures_coded;
    r.i_pictures = c.i_count;
    r.p_pictures = c.p_count;
    r.b_pictures = c.b_count;
    r.current_fps = c.current_speed;
    r.pass_seconds = c.pass_time;
    r.time_left_seconds = c.time_left;
    r.percent = progress_percent(c.frame_count, c.frames_remaining);
    if (options.with_bitrates) {
        r.bitrates =
            GroupBitrates{c.current_bitrate, c.minimum_bitrate, c.maximum_bitrate,
                          average_bitrate_kbps(c.total_bits, options.frame_rate, c.pictures_coded)};
    }
    if (options.vbv != nullptr) r.vbv = VbvCounters{options.vbv->detected, options.vbv->fixed};
    r.gop = GopShape{group.n, group.m, group.closed};
    return r;
}

}  // namespace vomex
