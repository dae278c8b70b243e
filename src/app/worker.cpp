#include "app/worker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <utility>

namespace vomex {

namespace {
constexpr int kLowestNice = 19;
}

bool lower_own_priority() {
    // On Linux a nice value set for a thread id applies to that thread alone.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLowestNice) == 0;
}

Worker::~Worker() {
    wait();
}

void Worker::start(std::function<void()> body, WorkerPriority priority) {
    wait();
    finished_.store(false);
    thread_ = std::thread([this, priority, body = std::move(body)] {
        if (priority == WorkerPriority::lowest) lower_own_priority();
        body();
        finished_.store(true);
    });
}

void Worker::wait() {
    if (thread_.joinable()) thread_.join();
}

bool Worker::running() const {
    return thread_.joinable() && !finished_.load();
}

}  // namespace vomex
