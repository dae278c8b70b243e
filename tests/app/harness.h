// A worker's surroundings without the main loop, for testing worker bodies.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/countdown.h"
#include "app/status_window.h"
#include "app/suspend_gate.h"
#include "app/window_report.h"
#include "fakes.h"
#include "passes/job_state.h"

namespace vomex::testing {

class CountingPoster final : public WakeupPoster {
  public:
    void post_wakeup() override { ++posted; }
    std::atomic<int> posted{0};
};

struct WorkerHarness {
    explicit WorkerHarness(DisplayPacing pacing = DisplayPacing::timed)
        : view(pacing),
          display(window, job, clock, pacing),
          report(window, display, gate),
          ctx{job, status, poster, gate, report} {
        window.attach_view(&view);
    }
    ~WorkerHarness() { window.attach_view(nullptr); }

    std::vector<std::string> status_lines() const { return view.history(control::kStatusLine); }

    FakeClock clock;
    RecordingView view;
    StatusWindow window;
    JobState job;
    SetupStatus status;
    CountingPoster poster;
    SuspendGate gate;
    ErrorDisplay display;
    WindowReport report;
    WorkerContext ctx;
};

}  // namespace vomex::testing
