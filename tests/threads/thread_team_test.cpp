// The thread team that spreads a picture stage's rows: every row runs once
// and the stage ends only when all have, rows may wait for the row above
// without a deadlock, independent rows go to the same lanes stage after
// stage, a closed suspend gate holds every thread before its next row, and a
// stop leaves the rows not yet started.
#include "passes/thread_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "passes/pass_fakes.h"
#include "passes/row_claims.h"

namespace vomex {
namespace {

using testing::OpenGate;

// A gate the test opens, closes and stops, which counts the threads held at it.
class ControlledGate final : public WorkerGate {
  public:
    bool pass() override {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_ || stopped_; });
        --held_;
        return !stopped_;
    }
    void open() {
        set([this] { open_ = true; });
    }
    void stop() {
        set([this] { stopped_ = true; });
    }

    // Waits, up to a deadline, until `threads` threads are held at the gate.
    bool holds(int threads) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return held_ == threads; });
    }

  private:
    template <class Change>
    void set(Change change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool open_ = false;
    bool stopped_ = false;
};

TEST(ThreadTeam, EveryRowRunsOnceAndTheStageEndsAfterAll) {
    OpenGate gate;
    for (int lanes : {1, 2, 3, 8}) {
        ThreadTeam team(lanes, gate);
        EXPECT_EQ(team.lanes(), lanes);
        for (int rows : {0, 1, 2, 36, 100}) {
            for (int stage = 0; stage < 50; ++stage) {
                const RowDependency dependency =
                    stage % 2 == 0 ? RowDependency::none : RowDependency::row_above;
                std::vector<std::atomic<int>> runs(static_cast<std::size_t>(rows));
                ASSERT_TRUE(team.run_rows(rows, dependency, [&](int r) {
                    runs[static_cast<std::size_t>(r)].fetch_add(1, std::memory_order_relaxed);
                }));
                for (int r = 0; r < rows; ++r) {
                    ASSERT_EQ(runs[static_cast<std::size_t>(r)].load(), 1)
                        << "lanes " << lanes << " rows " << rows << " row " << r;
                }
            }
        }
    }
}

// Each row waits for the one above to finish, the hardest wavefront: rows are
// handed out in order, so the row waited for is always under way.
TEST(ThreadTeam, RowsMayWaitForTheRowAbove) {
    OpenGate gate;
    ThreadTeam team(8, gate);
    for (int stage = 0; stage < 20; ++stage) {
        std::vector<std::atomic<bool>> done(36);
        ASSERT_TRUE(team.run_rows(36, RowDependency::row_above, [&](int r) {
            if (r > 0) {
                while (!done[static_cast<std::size_t>(r - 1)].load(std::memory_order_acquire)) {
                    std::this_thread::yield();
                }
            }
            done[static_cast<std::size_t>(r)].store(true, std::memory_order_release);
        }));
        for (const auto& row : done) EXPECT_TRUE(row.load());
    }
}

// Claimed from one thread, so the order is fixed: rows that wait for the row
// above come in increasing order whichever lane asks; independent rows come
// from the asking lane's block of neighbouring rows, then from the others'.
TEST(RowClaims, OrderedRowsAndHomeBlocks) {
    RowClaims claims;
    claims.reset(6, 3, RowDependency::row_above);
    std::vector<int> order;
    for (int lane : {2, 0, 1, 1, 0, 2, 1}) order.push_back(claims.claim(lane));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, -1}));

    claims.reset(36, 2, RowDependency::none);
    EXPECT_EQ(claims.claim(1), 18);
    EXPECT_EQ(claims.claim(0), 0);
    for (int r = 1; r < 18; ++r) ASSERT_EQ(claims.claim(0), r);
    EXPECT_EQ(claims.claim(0), 19);  // lane 0's block is done: it helps lane 1
    EXPECT_EQ(claims.claim(1), 20);
    for (int r = 21; r < 36; ++r) ASSERT_EQ(claims.claim(r % 2), r);
    EXPECT_EQ(claims.claim(0), -1);
    EXPECT_EQ(claims.claim(1), -1);

    claims.reset(2, 3, RowDependency::none);  // fewer rows than lanes: blocks {}, {0}, {1}
    EXPECT_EQ(claims.claim(0), 0);            // from lane 1's block
    EXPECT_EQ(claims.claim(2), 1);
    EXPECT_EQ(claims.claim(1), -1);
}

TEST(ThreadTeam, ClosedGateHoldsEveryThreadBeforeItsNextRow) {
    ControlledGate gate;
    constexpr int kLanes = 3;
    ThreadTeam team(kLanes, gate);
    std::atomic<int> rows_run{0};
    bool finished = false;
    std::thread stage([&] {
        finished = team.run_rows(20, RowDependency::none, [&](int) { rows_run.fetch_add(1); });
    });
    ASSERT_TRUE(gate.holds(kLanes));
    EXPECT_EQ(rows_run.load(), 0);
    gate.open();
    stage.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(rows_run.load(), 20);
}

TEST(ThreadTeam, StopLeavesTheRowsNotYetStarted) {
    ControlledGate gate;
    ThreadTeam team(4, gate);
    std::atomic<int> rows_run{0};
    bool finished = true;
    std::thread stage([&] {
        finished = team.run_rows(36, RowDependency::row_above, [&](int) { rows_run.fetch_add(1); });
    });
    ASSERT_TRUE(gate.holds(4));
    gate.stop();
    stage.join();
    EXPECT_FALSE(finished);
    EXPECT_EQ(rows_run.load(), 0);
}

}  // namespace
}  // namespace vomex
