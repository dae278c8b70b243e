// The output stream: committed GOPs go from the GopBuffer to the OutputFile,
// which only ever receives whole bytes.
#pragma once

#include <string>
#include <system_error>

#include "coding/bit_writer.h"
#include "coding/block_file.h"

namespace vomex {

// Creates or truncates the output stream at `path`.
std::error_code create_output_file(OutputFile& file, const std::string& path);

// Completes a partial last byte with zero bits, appends the GOP's bytes to the
// output file and empties the buffer (gop_bits_total is kept). Throws WriteError.
void flush_gop_buffer(GopBuffer& buffer, OutputFile& file);

// Ends the stream: the sequence end code when asked for, then the partly filled
// last block, without padding. The caller closes the file afterwards with
// close_block_file. Throws WriteError.
void finish_output(GopBuffer& buffer, OutputFile& file, bool write_sequence_end);

}  // namespace vomex
