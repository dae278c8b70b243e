// Free-format reading of a number from a user-given text, as option values are
// written: leading blanks skipped, the first item ends at a blank, a comma or
// the end of the text, and whatever follows that separator is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vomex {

// The first item as a 32-bit integer (optional sign, decimal digits). Empty
// when the item is not such a number (for example digits followed directly by
// letters) or does not fit in 32 bits.
std::optional<std::int32_t> read_free_integer(std::string_view text);

}  // namespace vomex
