/*
 * Runs the rows of a stage on the calling thread and on helpers that live as long as the team.
 * run_rows fills in the shared claims and work, then opens a stage under the mutex; helpers that
 * notice the new stage number join and take rows through the same loop as the caller. The caller
 * then closes the stage and waits for those that joined, so the work it points to outlives every
 * use. One run_rows call must end before the next begins.
 */
#include "passes/thread_team.h"

#include <algorithm>

#include "coding/spin_wait.h"

namespace vomex {

ThreadTeam::ThreadTeam(int lanes, WorkerGate& gate, std::function<void()> on_start) : gate_(gate) {
    const int helpers = std::clamp(lanes, 1, kMaxThreads) - 1;
    helpers_.reserve(static_cast<std::size_t>(helpers));
    for (int i = 0; i < helpers; ++i) {
        helpers_.emplace_back([this, i, on_start] { helper_main(i + 1, on_start); });
    }
}

ThreadTeam::~ThreadTeam() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
        // Pollers see a number they have not joined, leave their spin and then find quitting_ set.
        published_stage_.store(~std::uint64_t{0}, std::memory_order_release);
    }
    stage_started_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

bool ThreadTeam::run_rows(int rows, RowDependency dependency, RowWork work) {
    claims_.reset(rows, lanes(), dependency);
    stopped_.store(false, std::memory_order_relaxed);
    work_ = &work;
    const bool helped = !helpers_.empty() && rows > 1;
    if (helped) {
        bool sleepers = false;
        {
            std::lock_guard lock(mutex_);
            ++stage_;
            stage_open_ = true;
            published_stage_.store(stage_, std::memory_order_release);
            sleepers = sleeping_helpers_ > 0;
        }
        // A helper counts itself as sleeping under the mutex, right after checking the stage
        // number there, so a count of zero means no helper can miss this stage.
        if (sleepers) stage_started_.notify_all();
    }
    take_rows(0);
    if (helped) {
        {
            // Once the stage is closed no helper can join it, so the busy count can fall but not
            // rise while the caller waits.
            std::lock_guard lock(mutex_);
            stage_open_ = false;
        }
        if (!spin_until([this] { return helpers_busy_.load(std::memory_order_acquire) == 0; })) {
            std::unique_lock lock(mutex_);
            helpers_left_.wait(lock, [this] { return helpers_in_stage_ == 0; });
        }
    }
    work_ = nullptr;
    return !stopped_.load(std::memory_order_relaxed);
}

void ThreadTeam::take_rows(int lane) {
    for (;;) {
        if (stopped_.load(std::memory_order_relaxed)) return;
        // The gate comes before the claim, so a claimed row is always run.
        if (!gate_.pass()) {
            stopped_.store(true, std::memory_order_relaxed);
            return;
        }
        const int row = claims_.claim(lane);
        if (row < 0) return;
        (*work_)(row);
    }
}

void ThreadTeam::helper_main(int lane, const std::function<void()>& on_start) {
    if (on_start) on_start();
    std::uint64_t joined = 0;
    for (;;) {
        spin_until([&] { return published_stage_.load(std::memory_order_acquire) != joined; });
        std::unique_lock lock(mutex_);
        if (!quitting_ && stage_ == joined) {
            ++sleeping_helpers_;
            stage_started_.wait(lock, [&] { return quitting_ || stage_ != joined; });
            --sleeping_helpers_;
        }
        if (quitting_) return;
        joined = stage_;
        if (!stage_open_) continue;  // the stage ended before this helper came
        ++helpers_in_stage_;
        helpers_busy_.store(helpers_in_stage_, std::memory_order_relaxed);
        lock.unlock();
        take_rows(lane);
        lock.lock();
        --helpers_in_stage_;
        // Release: the rows this helper ran happen before the caller goes on.
        helpers_busy_.store(helpers_in_stage_, std::memory_order_release);
        if (helpers_in_stage_ == 0) helpers_left_.notify_one();
    }
}

}  // namespace vomex
