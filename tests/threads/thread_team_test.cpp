// The thread team that codes a group's pictures and their rows: every row
// runs once and a stage ends only when all have, rows may wait for the row
// above without a deadlock, a picture starts only once the pictures it reads
// have made their decisions and its rows only once their references' rows are
// reconstructed, pictures without a dependency run at once, a failing picture
// fails the batch, a closed suspend gate holds every thread before its next
// row, and a stop leaves the rows not yet started.
#include "passes/thread_team.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "passes/pass_fakes.h"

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

// A group-like batch: I P B B P B B P, B-pictures following the B before
// them. Each picture checks, as it starts and in every row of each of its
// stages, that what it may read is there, and marks its own progress as the
// picture encoders do.
class CheckedBatch final : public PictureBatchWork {
  public:
    static constexpr int kRows = 18;
    static constexpr int kReach = 3;

    CheckedBatch() {
        const auto add = [&](std::array<int, 2> references, int follows, bool reference) {
            pictures.push_back({references, follows, reference});
        };
        add({-1, -1}, -1, true);  // 0 I
        add({0, -1}, -1, true);   // 1 P
        add({0, 1}, -1, false);   // 2 B
        add({0, 1}, 2, false);    // 3 B
        add({1, -1}, -1, true);   // 4 P
        add({1, 4}, -1, false);   // 5 B
        add({1, 4}, 5, false);    // 6 B
        add({4, -1}, -1, true);   // 7 P
        for (auto& rows : reconstructed) {
            for (auto& row : rows) row.store(false);
        }
        for (auto& flag : decided) flag.store(false);
    }

    void code(int k, int workspace, RowRunner& rows) override {
        const BatchPicture& picture = pictures[static_cast<std::size_t>(k)];
        if (workspace_in_use[static_cast<std::size_t>(workspace)].exchange(true)) ++violations;
        for (const int earlier : {picture.references[0], picture.references[1], picture.follows}) {
            if (earlier >= 0 && !decided[static_cast<std::size_t>(earlier)].load()) ++violations;
        }
        const auto stage = [&](RowDependency dependency, bool reconstructs) {
            rows.run_rows(kRows, dependency, [&](int r) {
                for (const int reference : picture.references) {
                    if (reference < 0) continue;
                    const int last = std::min(kRows - 1, r + kReach);
                    for (int q = 0; q <= last; ++q) {
                        if (!reconstructed[static_cast<std::size_t>(reference)]
                                          [static_cast<std::size_t>(q)]
                                              .load())
                            ++violations;
                    }
                }
                runs.fetch_add(1);
                if (reconstructs) {
                    reconstructed[static_cast<std::size_t>(k)][static_cast<std::size_t>(r)].store(
                        true);
                    rows.row_reconstructed(r);
                }
            });
        };
        stage(RowDependency::row_above, false);  // the motion search
        decided[static_cast<std::size_t>(k)].store(true);
        rows.picture_decided();
        stage(RowDependency::none, picture.is_reference);  // the rows coded
        workspace_in_use[static_cast<std::size_t>(workspace)].store(false);
    }

    std::vector<BatchPicture> pictures;
    std::array<std::array<std::atomic<bool>, kRows>, 8> reconstructed;
    std::array<std::atomic<bool>, 8> decided;
    std::array<std::atomic<bool>, kMaxPicturesInFlight> workspace_in_use{};
    std::atomic<int> violations{0};
    std::atomic<int> runs{0};
};

TEST(ThreadTeamPictures, PicturesWaitForWhatTheyRead) {
    OpenGate gate;
    for (int lanes : {1, 2, 3, 8, 15}) {
        ThreadTeam team(lanes, gate);
        EXPECT_EQ(team.pictures_in_flight(), std::min(lanes, kMaxPicturesInFlight));
        for (int batch = 0; batch < 40; ++batch) {
            CheckedBatch work;
            ASSERT_TRUE(
                team.run_pictures(work.pictures, CheckedBatch::kRows, CheckedBatch::kReach, work));
            ASSERT_EQ(work.violations.load(), 0) << "lanes " << lanes;
            ASSERT_EQ(work.runs.load(), 2 * CheckedBatch::kRows * 8);
        }
    }
}

// Two pictures that read nothing of each other: a row of the first waits
// until the second has started, which only a team coding both at once lets
// happen.
TEST(ThreadTeamPictures, IndependentPicturesRunAtOnce) {
    OpenGate gate;
    ThreadTeam team(2, gate);
    struct Pair final : PictureBatchWork {
        std::atomic<bool> second_started{false};
        std::atomic<bool> waited_in_vain{false};
        void code(int k, int, RowRunner& rows) override {
            if (k == 1) second_started.store(true);
            rows.picture_decided();
            rows.run_rows(2, RowDependency::none, [&](int r) {
                if (k != 0 || r != 0) return;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!second_started.load()) {
                    if (std::chrono::steady_clock::now() > deadline) {
                        waited_in_vain.store(true);
                        return;
                    }
                    std::this_thread::yield();
                }
            });
        }
    } work;
    const std::array<BatchPicture, 2> pictures{};
    ASSERT_TRUE(team.run_pictures(pictures, 2, 0, work));
    EXPECT_FALSE(work.waited_in_vain.load());
}

TEST(ThreadTeamPictures, AFailingPictureFailsTheBatch) {
    OpenGate gate;
    for (int lanes : {1, 4}) {
        ThreadTeam team(lanes, gate);
        struct Failing final : PictureBatchWork {
            void code(int k, int, RowRunner& rows) override {
                rows.picture_decided();
                rows.run_rows(4, RowDependency::none, [&](int r) {
                    if (k == 2 && r == 1) throw std::runtime_error("picture 2");
                });
            }
        } work;
        std::array<BatchPicture, 6> pictures{};
        for (int k = 1; k < 6; ++k) pictures[static_cast<std::size_t>(k)].references = {k - 1, -1};
        try {
            team.run_pictures(pictures, 4, 1, work);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "picture 2");
        }
        // The team is still usable.
        CheckedBatch checked;
        EXPECT_TRUE(team.run_pictures(checked.pictures, CheckedBatch::kRows, CheckedBatch::kReach,
                                      checked));
        EXPECT_EQ(checked.violations.load(), 0);
    }
}

TEST(ThreadTeamPictures, StopEndsTheBatch) {
    ControlledGate gate;
    ThreadTeam team(4, gate);
    CheckedBatch work;
    bool finished = true;
    std::thread batch([&] {
        finished =
            team.run_pictures(work.pictures, CheckedBatch::kRows, CheckedBatch::kReach, work);
    });
    ASSERT_TRUE(gate.holds(1));
    gate.stop();
    batch.join();
    EXPECT_FALSE(finished);
    EXPECT_EQ(work.runs.load(), 0);
}

}  // namespace
}  // namespace vomex
