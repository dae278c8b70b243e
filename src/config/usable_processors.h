// How many processors this process may run on: its affinity mask (what
// taskset, cgroups' cpusets and a parent's sched_setaffinity leave it), not
// the machine's processor count. Safe from any thread.
#pragma once

namespace vomex {

// At least 1.
int usable_processors();

// The threads a job codes with for a -threads setting of `threads` (>= 1):
// never more than the usable processors, since threads beyond them only wait
// for each other and cost processor time; the stream is the same either way.
int coding_lanes(int threads);

}  // namespace vomex
