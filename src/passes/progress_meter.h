// The job's progress as a user reads it: the speed over the last few seconds
// of work, the time left for every pass still to run, and when a progress
// report is due (at a steady interval and at each pass's end).
//
// Times are the job clock's seconds (monotonic, suspensions left out).
// Threading: used by the one pass worker that runs at a time. Fixed size:
// nothing is allocated after construction.
#pragma once

#include <array>

#include "coding/pass_identity.h"

namespace vomex {

struct ProgressFigures {
    double recent_fps = 0.0;   // frames per second over the recent window
    int job_seconds_left = 0;  // estimated, for every pass still to run
    bool due = false;          // a progress report is due now
};

class ProgressMeter {
  public:
    // The window the current speed is measured over, and the interval between
    // two progress reports.
    static constexpr double kWindowSeconds = 3.0;
    static constexpr double kReportInterval = 1.0;

    // A job of `coding_passes` passes (1 or 2) over frame_count frames each.
    void start_job(int coding_passes, int frame_count);
    // `pass` starts at `now`.
    void start_pass(PassIdentity pass, double now);
    // A group has been accepted at `now`, with pictures_coded pictures of the
    // pass coded; last is true for the pass's last group (always due).
    ProgressFigures group_done(double now, int pictures_coded, bool last);

  private:
    struct Sample {
        double seconds = 0.0;
        int pictures = 0;
    };
    static constexpr int kSamples = 256;

    double recent_fps(double now, int pictures_coded) const;
    int job_seconds_left(double now, int pictures_coded) const;

    int coding_passes_ = 1;
    int frame_count_ = 0;
    PassIdentity pass_ = PassIdentity::first;
    double pass_start_ = 0.0;
    double next_report_ = 0.0;
    std::array<Sample, kSamples> samples_{};
    int newest_ = 0;  // index of the newest sample
    int count_ = 0;   // samples held, the pass's start included
};

}  // namespace vomex
