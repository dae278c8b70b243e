// The I-, P- and B-picture encoders: picture headers, row quantisers, one
// slice per macroblock row, the macroblock loop with its type and skip
// decisions, and the macroblock layer, all into the context's GopBuffer.
// I- and P-pictures leave their reconstruction in their slot.
//
// Threads: one thread codes a picture, and several pictures of a group may be
// coded at once, each with its own context. Motion estimation and the
// macroblock rows run through the context's RowRunner, each row predicted
// just before it is coded on the same thread; the encoders tell the runner
// when the picture's decisions are made and each row is reconstructed, which
// is what later pictures wait on. Each row codes into its own RowCoding and
// the rows are joined in order, so the bits do not depend on how many threads
// ran them. When the job is stopped while a picture is coded, the picture is
// left unfinished.
#pragma once

#include "coding/coding_context.h"

namespace vomex {

// target_quant: the picture's quantiser in quantiser_scale_code units; it is
// clamped to 1 ... 31 and spread over the rows by activity.
void encode_i_picture(CodingContext& context, const IPictureSlots& slots, float target_quant);
void encode_p_picture(CodingContext& context, const PPictureSlots& slots, float target_quant);
void encode_b_picture(CodingContext& context, const BPictureSlots& slots, float target_quant);

}  // namespace vomex
