// The first-pass statistics file: private to one job, created exclusively under
// a unique name beside the output stream, so concurrent jobs never share one and
// a read-only program folder does not matter. Deleted at the end of the job and
// on quit.
#pragma once

#include <string>
#include <system_error>

#include "coding/block_file.h"

namespace vomex {

// Creates "<output_path>.XXXXXX.vxstats" (XXXXXX made unique) for reading and
// writing, with owner-only permissions, and primes it for writing. On success
// file.path holds the name.
std::error_code create_stats_file(StatsFile& file, const std::string& output_path);

// Closes the file (if open) and removes it. Safe to call more than once.
std::error_code delete_stats_file(StatsFile& file);

}  // namespace vomex
