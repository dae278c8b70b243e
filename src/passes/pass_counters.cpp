#include "passes/pass_counters.h"

#include <cmath>

namespace vomex {

void start_pass_counters(PassCounters& counters, PassIdentity pass, int start_frame,
                         int frame_count) {
    counters = PassCounters{};
    counters.current_pass = pass;
    counters.current_frame = start_frame;
    counters.frames_remaining = frame_count;
    counters.frame_count = frame_count;
}

int group_speed(int n, float dt) {
    if (dt <= 0.0f) return 0;
    return static_cast<int>(static_cast<float>(n) / dt);
}

int estimated_time_left(int frame_count, int pictures_coded, int frames_remaining,
                        float pass_time) {
    const int done = frame_count - frames_remaining;
    if (done <= 0) return 0;
    const double left = static_cast<double>(frame_count - pictures_coded) * pass_time / done;
    return static_cast<int>(std::lround(left));
}

std::int32_t group_bitrate(std::int32_t group_bits, double frame_rate, double display_periods) {
    if (display_periods <= 0.0) return 0;
    return static_cast<std::int32_t>(std::trunc(group_bits * frame_rate / display_periods));
}

int average_bitrate_kbps(std::int64_t total_bits, double frame_rate, int pictures_coded) {
    if (pictures_coded <= 0) return 0;
    return static_cast<int>(
        std::lround(static_cast<double>(total_bits) * frame_rate / (1000.0 * pictures_coded)));
}

int progress_percent(int frame_count, int frames_remaining) {
    if (frame_count <= 0) return 100;
    return static_cast<int>(
        std::lround(static_cast<double>(frame_count - frames_remaining) * 100.0 / frame_count));
}

void count_group_bits(PassCounters& counters, double frame_rate, double display_periods) {
    counters.current_bitrate = group_bitrate(counters.group_bits, frame_rate, display_periods);
    if (counters.current_bitrate < counters.minimum_bitrate) {
        counters.minimum_bitrate = counters.current_bitrate;
    }
    if (counters.current_bitrate > counters.maximum_bitrate) {
        counters.maximum_bitrate = counters.current_bitrate;
    }
    counters.total_bits += counters.group_bits;
}

}  // namespace vomex
