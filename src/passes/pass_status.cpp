#include "passes/pass_status.h"

#include <cmath>
#include <cstdio>

namespace vomex {

std::string format_cpu_time(int seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%2d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

std::string format_percent(int percent) {
    char text[16];
    std::snprintf(text, sizeof text, "%3d%%", percent);
    return text;
}

void show_group_status(StatusSink& status, const PassCounters& counters, const GroupDecision& group,
                       GroupStatusOptions options) {
    status.set_text(control::kFramesCoded, std::to_string(counters.pictures_coded));
    status.set_text(control::kIFrames, std::to_string(counters.i_count));
    status.set_text(control::kPFrames, std::to_string(counters.p_count));
    status.set_text(control::kBFrames, std::to_string(counters.b_count));
    status.set_text(control::kCurrentFps, std::to_string(counters.current_speed));
    const int average_fps =
        counters.pass_cpu_time > 0.0f
            ? static_cast<int>(std::lround(counters.pictures_coded / counters.pass_cpu_time))
            : 0;
    status.set_text(control::kAverageFps, std::to_string(average_fps));
    status.set_text(control::kTimeLeft, format_cpu_time(counters.time_left));
    status.set_text(control::kTimeUsed,
                    format_cpu_time(static_cast<int>(std::lround(counters.pass_cpu_time))));
    if (options.show_bitrates) {
        status.set_text(control::kCurrentBitrate, std::to_string(counters.current_bitrate / 1000));
        status.set_text(control::kMinimumBitrate, std::to_string(counters.minimum_bitrate / 1000));
        status.set_text(control::kMaximumBitrate, std::to_string(counters.maximum_bitrate / 1000));
        status.set_text(control::kAverageBitrate,
                        std::to_string(average_bitrate_kbps(counters.total_bits, options.frame_rate,
                                                            counters.pictures_coded)));
    }
    status.set_text(control::kGopLength, std::to_string(group.n));
    status.set_text(control::kGopBFrames, group.m > 0 ? std::to_string(group.m) : "-");
    status.set_text(control::kGopClosed, group.closed ? "closed" : "open");
    const int percent = progress_percent(counters.frame_count, counters.frames_remaining);
    status.set_value(control::kProgressBar, percent);
    status.set_text(control::kProgressPercent, format_percent(percent));
}

}  // namespace vomex
