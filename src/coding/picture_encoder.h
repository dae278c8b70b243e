// The I-, P- and B-picture encoders: picture headers, row quantisers, one
// slice per macroblock row, the macroblock loop with its type and skip
// decisions, and the macroblock layer, all into the context's GopBuffer.
// I- and P-pictures leave their reconstruction in their slot.
//
// Threads: called by the pass worker, one picture at a time. Motion
// estimation, prediction and the macroblock rows run through the context's
// RowRunner; each row codes into its own RowCoding and the rows are joined in
// order, so the bits do not depend on how many threads ran them. When the job
// is stopped while a picture is coded, the picture is left unfinished.
#pragma once

#include "coding/coding_context.h"

namespace vomex {

// target_quant: the picture's quantiser in quantiser_scale_code units; it is
// clamped to 1 ... 31 and spread over the rows by activity.
void encode_i_picture(CodingContext& context, const IPictureSlots& slots, float target_quant);
void encode_p_picture(CodingContext& context, const PPictureSlots& slots, float target_quant);
void encode_b_picture(CodingContext& context, const BPictureSlots& slots, float target_quant);

}  // namespace vomex
