// The one-pass constant-quantizer encode with a maximum-bitrate check. Every
// group is coded at the nominal quantizer times the state factors; a group
// over max_bitrate is coded again with raised factors, a group that fails the
// VBV check with a coarser quantizer on its largest picture. Accepted groups
// go straight to the output stream, and the factors are steered back toward
// the nominal quantizer afterwards.
#pragma once

#include "passes/first_pass.h"
#include "passes/vbv_model.h"

namespace vomex {

// Runs the pass over the whole frame range. `vbv` is reset at the start and
// holds the underflow counters for the window and the log at the end. File
// write failures throw a write failure (EncodeError); the caller stops the job.
PassOutcome run_cq_mbr_pass(PassContext& pass, VbvModel& vbv);

}  // namespace vomex
