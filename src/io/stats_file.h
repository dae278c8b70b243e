// The first-pass statistics file: private to one job and never visible under a
// name. It is created unnamed in the output's folder (or created exclusively
// and unlinked at once where the file system cannot make unnamed files), so
// two jobs never share one, a read-only program folder does not matter, and
// nothing is left behind however the job ends, even when it is killed. Pass 2
// reads it back through the same descriptor.
#pragma once

#include <string>
#include <system_error>

#include "io/block_file.h"

namespace vomex {

// Creates the statistics file for reading and writing, with owner-only
// permissions, in the folder of output_path, and primes it for writing. On
// success file.path holds a description for messages ("<output>'s statistics
// file"): the file itself has no name.
std::error_code create_stats_file(StatsFile& file, const std::string& output_path);

// Closes the file (if open); the data goes with the descriptor. Safe to call
// more than once.
void delete_stats_file(StatsFile& file);

}  // namespace vomex
