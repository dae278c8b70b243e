// A thread of the job that runs one task at a time beside the pass worker:
// the look-ahead reads and measures the next frames on it while the current
// group is coded. The pass worker hands a task over with start() and waits
// for it with wait() before it touches anything the task touches; nothing
// else is shared.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vomex {

class BackgroundTask {
  public:
    // on_start runs first on the thread (the program lowers its priority
    // there, as it does the pass worker's).
    explicit BackgroundTask(std::function<void()> on_start = {});
    // Waits for a task under way, then ends the thread.
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Runs `task` on the thread; the previous task must have been waited for.
    void start(std::function<void()> task);
    // Returns once the last task started has returned.
    void wait();

  private:
    void run(const std::function<void()>& on_start);

    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_.
    std::function<void()> task_;
    bool busy_ = false;
    bool quitting_ = false;
    std::thread thread_;
};

}  // namespace vomex
