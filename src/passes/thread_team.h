// The threads of a job that code pictures and their macroblock rows. The team
// is created once per job with every thread it will use; the pass worker
// that hands it work takes part, so a team of one lane is the serial encoder.
//
// A group's pictures are coded several at once (run_pictures): each picture
// in flight runs its straight-line picture encoder on one thread of the team
// and hands its stages to the runner of its workspace; every thread takes
// rows of any picture in flight. A picture starts once the pictures whose
// decisions it reads have made them, and each of its rows once the rows of
// its reference pictures that the row can read are reconstructed, so the
// pictures come out as if coded one after another. Rows of reference
// pictures go first: later pictures wait on them.
//
// Rows of every stage start in increasing order, which is what rows waiting
// for the row above need. A thread without a row to run polls for a moment
// (kSpinLimit, pausing only) and then sleeps on a condition variable of its
// own, which only an event that gives it work signals. Every thread passes
// the job's gate before it takes a row or starts a picture: suspending the
// job stops all of them within a row, and once the job is told to stop
// nothing more is started (rows already started finish, so a row waiting for
// the one above it is never left waiting).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "coding/picture_records.h"
#include "coding/row_runner.h"
#include "config/encoder_settings.h"
#include "passes/job_state.h"

namespace vomex {

// Most pictures a team codes at once, each needing a workspace of its own.
inline constexpr int kMaxPicturesInFlight = 8;

// One picture of a batch, by its position in the batch (coding order).
struct BatchPicture {
    // Earlier positions whose reconstruction the picture's rows read; -1 for
    // none (a reference outside the batch is complete before it starts).
    std::array<int, 2> references{-1, -1};
    // An earlier position whose decisions the picture reads besides its
    // references' (-1 for none).
    int follows = -1;
    // A reference picture: later pictures wait on its rows, so they go first.
    bool is_reference = false;
};

// What a batch codes.
class PictureBatchWork {
  public:
    virtual ~PictureBatchWork() = default;
    // Codes the picture at `position` on workspace `workspace` (0 ...
    // pictures_in_flight() - 1, used by no other picture meanwhile), its
    // stages through `rows`. Called on any thread of the team.
    virtual void code(int position, int workspace, RowRunner& rows) = 0;
};

class ThreadTeam final : public RowRunner {
  public:
    // lanes: threads that take rows at once, the pass worker included (1 ...
    // kMaxThreads). on_start runs first on every helper thread (the program
    // lowers the helper's priority there, as it does the pass worker's).
    ThreadTeam(int lanes, WorkerGate& gate, std::function<void()> on_start = {});
    // Wakes the idle helpers and waits for them to end. Must not run while
    // work is under way; a program that abandons a running job ends the
    // process without destroying the team.
    ~ThreadTeam() override;
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    // One stage outside a batch, from the calling thread.
    bool run_rows(int rows, RowDependency dependency, RowWork work) override;
    int lanes() const override { return static_cast<int>(helpers_.size()) + 1; }

    // Pictures coded at once: 1 ... kMaxPicturesInFlight, at most the lanes.
    int pictures_in_flight() const { return static_cast<int>(workspaces_.size()); }
    // The runner of workspace w (0 ... pictures_in_flight() - 1), for the
    // stages of the picture coded on it.
    RowRunner& workspace_rows(int w) { return workspaces_[static_cast<std::size_t>(w)]; }

    // Codes every picture of `pictures` (at most kMaxGroupPictures) through
    // work.code, in position order as far as the pictures depend on each
    // other, from the pass worker's thread. Each has `picture_rows` macroblock
    // rows; row r of a picture may read rows up to r + reach_rows of its
    // references. Returns false when the job was stopped meanwhile; rethrows
    // the exception of the first position that threw, once every picture
    // started has ended.
    bool run_pictures(std::span<const BatchPicture> pictures, int picture_rows, int reach_rows,
                      PictureBatchWork& work);

    static constexpr int kMaxGroupPictures = 64;

  private:
    // The runner a picture in flight hands its stages to.
    class WorkspaceRows final : public RowRunner {
      public:
        WorkspaceRows(ThreadTeam& team, int workspace) : team_(team), workspace_(workspace) {}
        bool run_rows(int rows, RowDependency, RowWork work) override {
            return team_.run_stage(workspace_, rows, work);
        }
        int lanes() const override { return team_.lanes(); }
        void picture_decided() override { team_.picture_decided(workspace_); }
        void row_reconstructed(int row) override { team_.row_reconstructed(workspace_, row); }

      private:
        ThreadTeam& team_;
        int workspace_;
    };

    // A thread asleep in the team, woken on its own condition variable so
    // that an event wakes only the threads it gives work to.
    struct Sleeper {
        std::condition_variable wake;
        bool may_start = false;  // may start a picture
        int own_stage = -1;      // the stage it waits for, if any
        bool asleep = false;
    };

    // The rows of one stage; guarded by mutex_.
    struct Stage {
        bool open = false;
        int position = -1;  // batch position, -1 for a stage outside a batch
        int rows = 0;
        const RowWork* work = nullptr;
        int next = 0;               // the next row to claim
        int finished = 0;           // claimed rows that have returned or were left out
        int run = 0;                // rows that ran
        Sleeper* driver = nullptr;  // the thread waiting for the stage to end
        bool ended(bool stopped) const { return finished == next && (next == rows || stopped); }
    };

    // A picture of the batch; guarded by mutex_.
    struct PictureState {
        bool decided = false;
        int rows_reconstructed = 0;  // rows 0 ... rows_reconstructed - 1
        std::array<bool, kMaxMacroblockRows> row_done{};
        std::exception_ptr failure;
    };

    struct Claim {
        int stage = -1;  // index into stages_
        int row = -1;
    };

    bool run_stage(int stage, int rows, RowWork work);
    void picture_decided(int workspace);
    void row_reconstructed(int workspace, int row);

    void helper_main(const std::function<void()>& on_start);
    // Runs rows (and, when may_start, pictures of the batch) until done()
    // holds; sleeps while there is nothing to run. Called with `lock` held.
    template <class Done>
    void work_until(std::unique_lock<std::mutex>& lock, Sleeper& self, Done&& done);
    // The ready row of the highest-priority open stage, claimed; none when
    // there is none or the job stopped.
    Claim claim_row(int own_stage);
    // Rows of the stage that may start now, from its next one.
    int ready_rows(const Stage& stage) const;
    int startable_picture() const;  // -1 for none
    void run_claim(std::unique_lock<std::mutex>& lock, Claim claim);
    void run_picture(std::unique_lock<std::mutex>& lock, int position);
    void stop();
    // Wakes as many sleeping threads as there are ready rows.
    void wake_for_rows();
    // Wakes a sleeping thread that may start the next picture, if it may start.
    void wake_for_picture();
    void wake(Sleeper* sleeper);
    void note_event() {
        events_.store(events_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    WorkerGate& gate_;
    std::vector<std::thread> helpers_;
    std::vector<WorkspaceRows> workspaces_;

    std::mutex mutex_;
    // Guarded by mutex_.
    std::vector<Sleeper*> sleepers_;  // the last to fall asleep last
    Sleeper* batch_driver_ = nullptr;
    bool quitting_ = false;
    bool stopped_ = false;
    // Counts the events that may give a thread work; written under mutex_,
    // polled without it.
    std::atomic<std::uint64_t> events_{0};
    // Stage w is workspace w's; the last is the stage outside a batch.
    std::array<Stage, kMaxPicturesInFlight + 1> stages_{};
    // The batch under way.
    std::span<const BatchPicture> batch_;
    PictureBatchWork* batch_work_ = nullptr;
    int batch_rows_ = 0;
    int reach_rows_ = 0;
    int next_to_start_ = 0;
    int running_pictures_ = 0;
    std::array<bool, kMaxPicturesInFlight> workspace_busy_{};
    std::array<int, kMaxPicturesInFlight> workspace_picture_{};  // batch position on each
    std::array<PictureState, kMaxGroupPictures> pictures_{};
};

}  // namespace vomex
