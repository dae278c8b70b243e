// The end of the output stream: its sequence end code and its last bytes.
// Called by the pass that writes the stream, on its worker thread.
#pragma once

#include "io/bit_writer.h"
#include "io/output_file.h"

namespace vomex {

// Ends the stream: the sequence end code (byte-aligned) when asked for, then
// the partly filled last block, without padding. The caller then puts the
// file in place with commit_output_file. Throws a write failure (EncodeError).
void finish_output(GopBuffer& buffer, OutputFile& file, bool write_sequence_end);

}  // namespace vomex
