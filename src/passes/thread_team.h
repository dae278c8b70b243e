// The helper threads of a job, which run macroblock rows beside the pass
// worker. The team is created once per job with every thread it will use;
// between stages the helpers poll for up to kSpinLimit (longer than the gaps
// inside and between pictures) and then sleep until the next stage, which
// they do between groups. The pass worker that
// hands over a stage takes rows itself, so a team of one lane is the serial
// encoder.
//
// Every thread passes the job's gate before it takes a row: suspending the
// job stops all of them within a row, and once the job is told to stop no row
// is started any more (rows already started finish, so a row waiting for the
// one above it is never left waiting).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "coding/row_runner.h"
#include "config/encoder_settings.h"
#include "passes/job_state.h"
#include "passes/row_claims.h"

namespace vomex {

class ThreadTeam final : public RowRunner {
  public:
    // lanes: threads that take rows at once, the pass worker included (1 ...
    // kMaxThreads). on_start runs first on every helper thread (the program
    // lowers the helper's priority there, as it does the pass worker's).
    ThreadTeam(int lanes, WorkerGate& gate, std::function<void()> on_start = {});
    // Wakes the idle helpers and waits for them to end. Must not run while a
    // stage is under way; a program that abandons a running job ends the
    // process without destroying the team.
    ~ThreadTeam() override;
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    bool run_rows(int rows, RowDependency dependency, RowWork work) override;
    int lanes() const override { return static_cast<int>(helpers_.size()) + 1; }

  private:
    // lane: 1 ... lanes - 1 (the pass worker is lane 0).
    void helper_main(int lane, const std::function<void()>& on_start);
    // Claims and runs rows of the current stage until none is left or the job stops.
    void take_rows(int lane);

    WorkerGate& gate_;
    std::vector<std::thread> helpers_;

    std::mutex mutex_;
    std::condition_variable stage_started_;
    std::condition_variable helpers_left_;
    // Guarded by mutex_.
    std::uint64_t stage_ = 0;  // numbers the stages, so a helper joins each once
    bool stage_open_ = false;  // helpers may still join the current stage
    int helpers_in_stage_ = 0;
    int sleeping_helpers_ = 0;
    bool quitting_ = false;
    // Copies of stage_ and helpers_in_stage_ that threads poll before they
    // sleep; written under mutex_.
    std::atomic<std::uint64_t> published_stage_{0};
    std::atomic<int> helpers_busy_{0};
    // Set before a stage is opened and read-only while it is.
    const RowWork* work_ = nullptr;
    // Of the current stage.
    RowClaims claims_;
    std::atomic<bool> stopped_{false};
};

}  // namespace vomex
