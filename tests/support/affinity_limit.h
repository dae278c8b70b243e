// Limits the calling thread to the first few processors it may run on, and
// gives it back its whole mask when it goes out of scope: for the tests of
// what a job does on fewer processors than threads. Affects the calling
// thread only (and the threads and processes it starts meanwhile).
#pragma once

#include <sched.h>

namespace vomex::testing {

// The first `processors` processors of `mask`; false when it has fewer.
inline bool first_processors(const cpu_set_t& mask, int processors, cpu_set_t& first) {
    CPU_ZERO(&first);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < processors; ++cpu) {
        if (!CPU_ISSET(cpu, &mask)) continue;
        CPU_SET(cpu, &first);
        ++kept;
    }
    return kept == processors;
}

// The first `processors` processors the calling thread may run on; false
// when it has fewer or its mask cannot be read.
inline bool first_usable_processors(int processors, cpu_set_t& first) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    return sched_getaffinity(0, sizeof mask, &mask) == 0 &&
           first_processors(mask, processors, first);
}

class AffinityLimit {
  public:
    explicit AffinityLimit(int processors) {
        CPU_ZERO(&saved_);
        if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
        cpu_set_t limited;
        applied_ = first_processors(saved_, processors, limited) &&
                   sched_setaffinity(0, sizeof limited, &limited) == 0;
    }
    ~AffinityLimit() {
        if (applied_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    AffinityLimit(const AffinityLimit&) = delete;
    AffinityLimit& operator=(const AffinityLimit&) = delete;

    // false when the thread has fewer processors than asked for, or the
    // limit could not be set: the test should skip.
    bool applied() const { return applied_; }

  private:
    cpu_set_t saved_;
    bool applied_ = false;
};

}  // namespace vomex::testing
