// Pass 2 of a two-pass encode: its rate control. The groups come back from
// the first-pass statistics file through the pass's group source
// (RecordedGroups), each with pass 1's structure, frames, activities and
// picture decisions; this pass codes each with quantizers steered toward its
// target size. A group that misses its target, goes over the maximum bitrate
// or fails the VBV check is coded again; each accepted group goes to the
// output stream.
#pragma once

#include "passes/intermediate_pass.h"
#include "passes/pass_context.h"
#include "passes/vbv_model.h"

namespace vomex {

// Groups of at most this many pictures are coded at their GOP quantizer, not
// again for their size, and teach the quantizer estimate nothing.
inline constexpr int kShortGroupPictures = 2;

// Runs pass 2 over the whole range and ends the output stream. pass.groups
// must deliver the recorded groups; allocation holds the targets T[g] and
// cumulative targets C[g] of the intermediate pass; vbv is reset at the start
// and holds the underflow counters at the end. The pass counters are left in
// pass.counters (times, counts and bitrates for the window and the log), the
// pass-2 bytes of every GOP in the first-pass size table. Throws EncodeError
// (a write failure, statistics that cannot be read back); the caller stops
// the job.
PassOutcome run_second_pass(PassContext& pass, const BitAllocation& allocation, VbvModel& vbv);

}  // namespace vomex
