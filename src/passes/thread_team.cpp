/*
 * Shares the rows and pictures of a job among a fixed set of threads, with one mutex guarding the
 * scheduling state. Helpers, and the thread that hands in a stage or batch, all loop in
 * work_until: claim a ready row, else start a picture if allowed, else poll and then sleep. Claims
 * are made under the mutex, the work runs with it released, and the result is booked under it
 * again, which wakes whoever can now go on. A picture started this way re-enters through
 * run_stage, so its thread helps with rows until its own stage ends.
 */
#include "passes/thread_team.h"

#include <algorithm>
#include <cassert>

#include "coding/spin_wait.h"

namespace vomex {
namespace {

constexpr std::size_t at(int i) {
    return static_cast<std::size_t>(i);
}

}  // namespace

ThreadTeam::ThreadTeam(int lanes, WorkerGate& gate, std::function<void()> on_start) : gate_(gate) {
    // Zero lanes count as one: no helper starts, and the calling thread does everything on a
    // single workspace.
    const int team_lanes = std::clamp(lanes, 1, kMaxThreads);
    const int in_flight = std::min(team_lanes, kMaxPicturesInFlight);
    workspaces_.reserve(at(in_flight));
    for (int w = 0; w < in_flight; ++w) workspaces_.emplace_back(*this, w);
    // Reserved before any helper starts, because helpers use the list at once. A thread sleeps in
    // one place at a time, so team_lanes entries suffice.
    sleepers_.reserve(at(team_lanes));
    helpers_.reserve(at(team_lanes - 1));
    for (int i = 1; i < team_lanes; ++i) {
        helpers_.emplace_back([this, on_start] { helper_main(on_start); });
    }
}

ThreadTeam::~ThreadTeam() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
        // Reaches helpers that are still polling; the loop below reaches the sleeping ones and
        // ends because wake() removes each from the list.
        note_event();
        while (!sleepers_.empty()) wake(sleepers_.back());
    }
    for (std::thread& helper : helpers_) helper.join();
}

bool ThreadTeam::run_rows(int rows, RowDependency, RowWork work) {
    {
        std::lock_guard lock(mutex_);
        // Cleared here and in run_pictures but not in run_stage, so a stage inside a batch still
        // sees that the batch was stopped.
        stopped_ = false;
    }
    return run_stage(kMaxPicturesInFlight, rows, work);
}

bool ThreadTeam::run_stage(int stage_index, int rows, RowWork work) {
    std::unique_lock lock(mutex_);
    Stage& stage = stages_[at(stage_index)];
    assert(!stage.open);
    Sleeper self;
    self.own_stage = stage_index;
    stage = Stage{};
    stage.open = true;
    stage.position = stage_index < kMaxPicturesInFlight ? workspace_picture_[at(stage_index)] : -1;
    stage.rows = rows;
    // Points at this call's parameter, which stays valid because the call returns only after every
    // claimed row has finished.
    stage.work = &work;
    stage.driver = &self;
    wake_for_rows();
    // Only rows while the stage runs: a picture started here could wait on
    // this one, whose thread would then be busy with it.
    work_until(lock, self, [&] { return stage.ended(stopped_); });
    stage.open = false;
    stage.work = nullptr;
    stage.driver = nullptr;
    // Rows the gate turned away count as finished but not as run, so a stage cut short gives
    // false, while one whose rows all ran gives true even after a stop.
    return stage.run == stage.rows;
}

void ThreadTeam::picture_decided(int workspace) {
    std::lock_guard lock(mutex_);
    pictures_[at(workspace_picture_[at(workspace)])].decided = true;
    wake_for_picture();
}

void ThreadTeam::row_reconstructed(int workspace, int row) {
    std::lock_guard lock(mutex_);
    PictureState& picture = pictures_[at(workspace_picture_[at(workspace)])];
    picture.row_done[at(row)] = true;
    const int before = picture.rows_reconstructed;
    // Rows may finish out of order, but only the unbroken run from the top counts. With rows 0, 1
    // and 3 done the count is 2; row 2 then lifts it to 4.
    while (picture.rows_reconstructed < batch_rows_ &&
           picture.row_done[at(picture.rows_reconstructed)])
        ++picture.rows_reconstructed;
    if (picture.rows_reconstructed != before) wake_for_rows();
}

bool ThreadTeam::run_pictures(std::span<const BatchPicture> pictures, int picture_rows,
                              int reach_rows, PictureBatchWork& work) {
    assert(pictures.size() <= at(kMaxGroupPictures));
    std::unique_lock lock(mutex_);
    stopped_ = false;
    batch_ = pictures;
    batch_work_ = &work;
    batch_rows_ = picture_rows;
    reach_rows_ = reach_rows;
    next_to_start_ = 0;
    running_pictures_ = 0;
    workspace_busy_.fill(false);
    for (std::size_t k = 0; k < pictures.size(); ++k) pictures_[k] = PictureState{};
    const int count = static_cast<int>(pictures.size());
    Sleeper self;
    self.may_start = true;
    batch_driver_ = &self;
    // Waits for running pictures even after a stop, since they still use batch_ and batch_work_,
    // which are cleared next.
    work_until(lock, self,
               [&] { return running_pictures_ == 0 && (next_to_start_ == count || stopped_); });
    batch_driver_ = nullptr;
    batch_ = {};
    batch_work_ = nullptr;
    const bool finished = next_to_start_ == count && !stopped_;
    // Positions are scanned upwards, so the lowest one that failed decides the exception,
    // whichever thread failed first.
    for (int k = 0; k < next_to_start_; ++k) {
        if (pictures_[at(k)].failure) std::rethrow_exception(pictures_[at(k)].failure);
    }
    return finished;
}

void ThreadTeam::helper_main(const std::function<void()>& on_start) {
    if (on_start) on_start();
    std::unique_lock lock(mutex_);
    Sleeper self;
    self.may_start = true;
    work_until(lock, self, [this] { return quitting_; });
}

template <class Done>
void ThreadTeam::work_until(std::unique_lock<std::mutex>& lock, Sleeper& self, Done&& done) {
    while (!done()) {
        if (const Claim claim = claim_row(self.own_stage); claim.stage >= 0) {
            run_claim(lock, claim);
            continue;
        }
        if (self.may_start) {
            if (const int position = startable_picture(); position >= 0) {
                run_picture(lock, position);
                continue;
            }
        }
        // A short poll first: work mostly comes back within a row's time,
        // sooner than a sleeping thread would wake.
        const std::uint64_t seen = events_.load(std::memory_order_relaxed);
        // The event count was read under the mutex, so an event raised from here on changes it and
        // ends the poll.
        lock.unlock();
        const bool changed =
            spin_until([&] { return events_.load(std::memory_order_relaxed) != seen; });
        lock.lock();
        // Events are counted under the mutex, so this check and the entry into sleepers_ leave no
        // gap in which a wake-up could be lost.
        if (changed || events_.load(std::memory_order_relaxed) != seen || done()) continue;
        self.asleep = true;
        sleepers_.push_back(&self);
        self.wake.wait(lock, [&] { return !self.asleep; });
    }
}

int ThreadTeam::ready_rows(const Stage& stage) const {
    if (!stage.open || stage.next >= stage.rows) return 0;
    if (stage.position < 0) return stage.rows - stage.next;
    // Row r reads its references' rows up to r + reach_rows.
    int reconstructed = batch_rows_;
    for (const int reference : batch_[at(stage.position)].references) {
        if (reference >= 0)
            reconstructed = std::min(reconstructed, pictures_[at(reference)].rows_reconstructed);
    }
    // With 30 rows, a reach of 2 and 10 rows reconstructed, rows 0 to 7 may start, as row 7 reads
    // up to row 9. A complete reference releases every row, because the reach ends at the
    // picture's bottom.
    const int ready_end =
        reconstructed >= batch_rows_ ? stage.rows : std::max(0, reconstructed - reach_rows_);
    return std::max(0, std::min(ready_end, stage.rows) - stage.next);
}

ThreadTeam::Claim ThreadTeam::claim_row(int own_stage) {
    if (stopped_) return {};
    // A thread waiting for its own stage takes that stage's rows first: it
    // has the picture in its cache.
    if (own_stage >= 0 && ready_rows(stages_[at(own_stage)]) > 0)
        return {own_stage, stages_[at(own_stage)].next++};
    // Priority: the stage outside a batch, then reference pictures, then the
    // others, each in batch order.
    const auto key = [&](const Stage& stage) {
        if (stage.position < 0) return -1;
        // A reference picture at position 5 gets key 5 and a non-reference at position 2 gets 66,
        // so the reference goes first.
        return (batch_[at(stage.position)].is_reference ? 0 : kMaxGroupPictures) + stage.position;
    };
    int best = -1;
    for (int s = 0; s < static_cast<int>(stages_.size()); ++s) {
        const Stage& stage = stages_[at(s)];
        if (ready_rows(stage) == 0) continue;
        if (best < 0 || key(stage) < key(stages_[at(best)])) best = s;
    }
    if (best < 0) return {};
    return {best, stages_[at(best)].next++};
}

void ThreadTeam::run_claim(std::unique_lock<std::mutex>& lock, Claim claim) {
    Stage& stage = stages_[at(claim.stage)];
    // Stays valid without the mutex: the stage cannot end while this claimed row is unfinished.
    const RowWork& work = *stage.work;
    lock.unlock();
    bool ran = false;
    std::exception_ptr failure;
    // Passed with the mutex released, so a thread held at the gate does not block the others.
    if (gate_.pass()) {
        try {
            work(claim.row);
            ran = true;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    lock.lock();
    // Counted even for a row that was left out; otherwise finished would never reach next and the
    // driver would wait forever.
    ++stage.finished;
    if (ran) {
        ++stage.run;
    } else {
        // A row should never throw; if one does, its picture fails.
        if (failure && stage.position >= 0 && !pictures_[at(stage.position)].failure)
            pictures_[at(stage.position)].failure = failure;
        stop();
    }
    if (stage.ended(stopped_)) wake(stage.driver);
}

int ThreadTeam::startable_picture() const {
    // Only the next position is considered, so a picture that must wait also holds back those
    // after it.
    if (batch_work_ == nullptr || stopped_ || next_to_start_ >= static_cast<int>(batch_.size()))
        return -1;
    const auto busy_end = workspace_busy_.begin() + pictures_in_flight();
    if (std::find(workspace_busy_.begin(), busy_end, false) == busy_end) return -1;
    const BatchPicture& picture = batch_[at(next_to_start_)];
    for (const int earlier : {picture.references[0], picture.references[1], picture.follows}) {
        if (earlier >= 0 && !pictures_[at(earlier)].decided) return -1;
    }
    return next_to_start_;
}

void ThreadTeam::run_picture(std::unique_lock<std::mutex>& lock, int position) {
    // startable_picture found a free workspace under this same lock, so the search succeeds within
    // the team's workspaces.
    const auto free = std::find(workspace_busy_.begin(), workspace_busy_.end(), false);
    const int workspace = static_cast<int>(free - workspace_busy_.begin());
    *free = true;
    workspace_picture_[at(workspace)] = position;
    ++next_to_start_;
    ++running_pictures_;
    PictureBatchWork& work = *batch_work_;
    lock.unlock();
    std::exception_ptr failure;
    const bool open = gate_.pass();
    if (open) {
        try {
            work.code(position, workspace, workspaces_[at(workspace)]);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    lock.lock();
    PictureState& picture = pictures_[at(position)];
    // Whatever the picture left unsaid, nothing can wait on it any more.
    picture.decided = true;
    // Marked complete even after a failure or a closed gate, so no row count stays behind that a
    // later picture depends on.
    picture.rows_reconstructed = batch_rows_;
    if (failure) picture.failure = failure;
    if (!open || failure) stop();
    workspace_busy_[at(workspace)] = false;
    --running_pictures_;
    wake_for_rows();
    wake_for_picture();
    if (running_pictures_ == 0) wake(batch_driver_);
}

void ThreadTeam::stop() {
    if (stopped_) return;
    stopped_ = true;
    note_event();
    // Every waiter re-checks: stages and the batch end once their started work has.
    while (!sleepers_.empty()) wake(sleepers_.back());
}

void ThreadTeam::wake_for_rows() {
    note_event();
    int ready = 0;
    for (const Stage& stage : stages_) ready += ready_rows(stage);
    // Wakes the latest sleepers first, at most one per ready row; polling threads notice through
    // the event count instead.
    for (; ready > 0 && !sleepers_.empty(); --ready) wake(sleepers_.back());
}

void ThreadTeam::wake_for_picture() {
    if (startable_picture() < 0) return;
    note_event();
    for (auto it = sleepers_.rbegin(); it != sleepers_.rend(); ++it) {
        // Skips threads waiting for their own stage, which must not take on another picture.
        if ((*it)->may_start) {
            wake(*it);
            return;
        }
    }
}

void ThreadTeam::wake(Sleeper* sleeper) {
    note_event();
    // A driver may be absent, or awake because it ran the last row itself; the event noted above
    // is then enough.
    if (sleeper == nullptr || !sleeper->asleep) return;
    sleeper->asleep = false;
    sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), sleeper));
    sleeper->wake.notify_one();
}

}  // namespace vomex
