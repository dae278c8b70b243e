#include "coding/bit_writer.h"

#include <algorithm>
#include <new>
#include <string>

namespace vomex {

void grow_gop_buffer(GopBuffer& buffer) {
    const auto size = static_cast<std::int64_t>(buffer.bytes.size());
    if (size >= buffer.byte_limit) {
        throw WriteError("GOP too large: more than " + std::to_string(buffer.byte_limit) +
                         " bytes in the GOP buffer");
    }
    const auto new_size = std::min<std::int64_t>(size * 2, buffer.byte_limit);
    try {
        buffer.bytes.resize(static_cast<std::size_t>(new_size));
    } catch (const std::bad_alloc&) {
        throw WriteError("out of memory: cannot grow the GOP buffer to " +
                         std::to_string(new_size) + " bytes");
    }
}

void reset_gop_buffer(GopBuffer& buffer) {
    buffer.accumulator = 0;
    buffer.free_bits = 32;
    buffer.gop_byte_count = 0;
    buffer.gop_bits_total = 0;
}

}  // namespace vomex
