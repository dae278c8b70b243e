// The slice and macroblock layers of a frame picture: every syntax element is
// read, its bits go to its category, and each macroblock is classified.
#pragma once

#include "analysis/bit_account.h"
#include "analysis/bit_reader.h"
#include "analysis/header_parser.h"

namespace vomex::analysis {

// The reader stands after the slice start code, whose last byte is
// `vertical_position` (1 ... 175); it reads to the end of the chunk.
void parse_slice(BitReader& r, int vertical_position, const SequenceParameters& sequence,
                 const PictureParameters& picture, PictureAccount& account);

}  // namespace vomex::analysis
