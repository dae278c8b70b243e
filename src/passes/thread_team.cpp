#include "passes/thread_team.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vomex {
namespace {

// How long a thread polls before it sleeps: the gaps between the stages of a
// picture are a few microseconds, far shorter than a sleep and a wake-up. It
// first spins, then yields, so that a thread with real work gets the core
// when there are more threads than cores.
constexpr int kPauses = 128;
constexpr int kYields = 64;

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Polls `done` for a while; true when it came true.
template <class Condition>
bool spin_until(Condition&& done) {
    for (int i = 0; i < kPauses; ++i) {
        if (done()) return true;
        pause();
    }
    for (int i = 0; i < kYields; ++i) {
        if (done()) return true;
        std::this_thread::yield();
    }
    return done();
}

}  // namespace

ThreadTeam::ThreadTeam(int lanes, WorkerGate& gate, std::function<void()> on_start)
    : gate_(gate) {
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
        published_stage_.store(~std::uint64_t{0}, std::memory_order_release);
    }
    stage_started_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

bool ThreadTeam::run_rows(int rows, RowWork work) {
    next_row_.store(0, std::memory_order_relaxed);
    stopped_.store(false, std::memory_order_relaxed);
    rows_ = rows;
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
        if (sleepers) stage_started_.notify_all();
    }
    take_rows();
    if (helped) {
        {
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
    for (;;) {
        spin_until(
            [&] { return published_stage_.load(std::memory_order_acquire) != joined; });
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
        take_rows();
        lock.lock();
        --helpers_in_stage_;
        // Release: the rows this helper ran happen before the caller goes on.
        helpers_busy_.store(helpers_in_stage_, std::memory_order_release);
        if (helpers_in_stage_ == 0) helpers_left_.notify_one();
    }
}

}  // namespace vomex
