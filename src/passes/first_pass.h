// The first-pass driver: pass 1 of a two-pass encode, or the whole one-pass
// constant-quantizer encode. It takes the groups one by one, codes their
// pictures in coding order at the constant quantizer and, in a one-pass
// encode, commits every group to the output stream.
#pragma once

#include "passes/group_cycle.h"
#include "passes/pass_context.h"

namespace vomex {

// Runs the driver over the whole frame range. File write failures throw
// a write failure (EncodeError); the caller stops the job.
PassOutcome run_first_pass(PassContext& pass);

}  // namespace vomex
