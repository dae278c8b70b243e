#include "passes/progress_meter.h"

#include <algorithm>
#include <cmath>

namespace vomex {

void ProgressMeter::start_job(int coding_passes, int frame_count) {
    coding_passes_ = std::clamp(coding_passes, 1, 2);
    frame_count_ = std::max(frame_count, 0);
}

void ProgressMeter::start_pass(PassIdentity pass, double now) {
    pass_ = pass;
    pass_start_ = now;
    next_report_ = now + kReportInterval;
    samples_[0] = {now, 0};
    newest_ = 0;
    count_ = 1;
}

ProgressFigures ProgressMeter::group_done(double now, int pictures_coded, bool last) {
    newest_ = (newest_ + 1) % kSamples;
    samples_[static_cast<std::size_t>(newest_)] = {now, pictures_coded};
    count_ = std::min(count_ + 1, kSamples);

    ProgressFigures f;
    f.recent_fps = recent_fps(now, pictures_coded);
    f.job_seconds_left = job_seconds_left(now, pictures_coded);
    if (now >= next_report_) {
        f.due = true;
        // On a steady grid, so that slow groups do not shift every later report.
        while (next_report_ <= now) next_report_ += kReportInterval;
    }
    f.due = f.due || last;
    return f;
}

// Frames over the time since the newest sample at least a window old (or the
// oldest held): a group's frames always count over that group's own time.
double ProgressMeter::recent_fps(double now, int pictures_coded) const {
    const Sample* from = nullptr;
    for (int i = 1; i < count_; ++i) {
        const Sample& s = samples_[static_cast<std::size_t>((newest_ - i + kSamples) % kSamples)];
        from = &s;
        if (now - s.seconds >= kWindowSeconds) break;
    }
    if (from == nullptr) return 0.0;
    const double dt = now - from->seconds;
    return dt > 0.0 ? (pictures_coded - from->pictures) / dt : 0.0;
}

// At the pass's average speed so far; pass 2 is taken to run as fast as pass 1.
int ProgressMeter::job_seconds_left(double now, int pictures_coded) const {
    if (pictures_coded <= 0) return 0;
    const double per_frame = (now - pass_start_) / pictures_coded;
    double frames_left = std::max(frame_count_ - pictures_coded, 0);
    if (pass_number(pass_) < coding_passes_) frames_left += frame_count_;
    return static_cast<int>(std::lround(frames_left * per_frame));
}

}  // namespace vomex
