/*
 * Flushes the end code out of the buffer before the file's last block is written, so that block
 * includes it.
 */
#include "coding/stream_end.h"

#include "coding/stream_headers.h"

namespace vomex {

void finish_output(GopBuffer& buffer, OutputFile& file, bool write_sequence_end) {
    if (write_sequence_end) {
        // The qualifier is needed because the bool parameter hides the function's name here.
        vomex::write_sequence_end(buffer);
        flush_gop_buffer(buffer, file);
    }
    write_last_block(file);
}

}  // namespace vomex
