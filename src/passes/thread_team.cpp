#include "passes/thread_team.h"

#include <algorithm>

namespace vomex {

ThreadTeam::ThreadTeam(int lanes, WorkerGate& gate, std::function<void()> on_start) : gate_(gate) {
    const int helpers = std::clamp(lanes, 1, kMaxThreads) - 1;
    helpers_.reserve(static_cast<std::size_t>(helpers));
    for (int i = 0; i < helpers; ++i) {
        helpers_.emplace_back([this, on_start] { helper_main(on_start); });
    }
}

ThreadTeam::~ThreadTeam() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    stage_started_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

bool ThreadTeam::run_rows(int rows, RowWork work) {
    next_row_.store(0, std::memory_order_relaxed);
    stopped_.store(false, std::memory_order_relaxed);
    const bool helped = !helpers_.empty() && rows > 1;
    if (helped) {
        {
            std::lock_guard lock(mutex_);
            rows_ = rows;
            work_ = &work;
            ++stage_;
            stage_open_ = true;
        }
        stage_started_.notify_all();
    } else {
        rows_ = rows;
        work_ = &work;
    }
    take_rows();
    if (helped) {
        std::unique_lock lock(mutex_);
        stage_open_ = false;
        helpers_left_.wait(lock, [this] { return helpers_in_stage_ == 0; });
    }
    work_ = nullptr;
    return !stopped_.load(std::memory_order_relaxed);
}

void ThreadTeam::take_rows() {
    for (;;) {
        if (stopped_.load(std::memory_order_relaxed)) return;
        if (!gate_.pass()) {
            stopped_.store(true, std::memory_order_relaxed);
            return;
        }
        const int row = next_row_.fetch_add(1, std::memory_order_relaxed);
        if (row >= rows_) return;
        (*work_)(row);
    }
}

void ThreadTeam::helper_main(const std::function<void()>& on_start) {
    if (on_start) on_start();
    std::uint64_t joined = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        stage_started_.wait(lock, [&] { return quitting_ || stage_ != joined; });
        if (quitting_) return;
        joined = stage_;
        if (!stage_open_) continue;  // the stage ended before this helper woke
        ++helpers_in_stage_;
        lock.unlock();
        take_rows();
        lock.lock();
        if (--helpers_in_stage_ == 0) helpers_left_.notify_one();
    }
}

}  // namespace vomex
