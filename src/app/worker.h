// The one worker thread of the job. The main loop starts a worker only after
// the previous one has ended, so a single handle is enough.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace vomex {

enum class WorkerPriority { normal, lowest };

class Worker {
  public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // Waits for a thread that is still there; the program ends a worker it
    // abandons by ending the process before this runs.
    ~Worker();

    // Waits for the previous thread, then runs body on a new one. At the
    // lowest priority the thread lowers its own scheduling priority first.
    void start(std::function<void()> body, WorkerPriority priority);

    // Waits, without a time limit, for the current thread to end.
    void wait();

    // A thread was started and has not returned yet.
    bool running() const;
    // A thread was started and not yet waited for.
    bool has_thread() const { return thread_.joinable(); }

  private:
    std::thread thread_;
    std::atomic<bool> finished_{true};
};

// Gives the calling thread the lowest scheduling priority; false when the
// system refused.
bool lower_own_priority();

}  // namespace vomex
