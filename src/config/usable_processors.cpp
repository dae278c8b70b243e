/*
 * Caps a requested thread count at the number of processors the affinity mask allows.
 */
#include "config/usable_processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace vomex {

int usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
    // hardware_concurrency() may return 0, hence the floor of 1.
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

int coding_lanes(int threads) {
    return std::clamp(threads, 1, usable_processors());
}

}  // namespace vomex
