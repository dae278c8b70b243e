// The name a user most likely meant when a typed one is unknown: an option
// (-maxbitrat), an INI key (*BITRAT), by the fewest single-character edits.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vomex {

// Insertions, deletions and substitutions that turn a into b.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The first of names nearest to typed, when at most max_edits edits away and
// fewer than half of typed's characters (so that "-x" does not suggest "-i");
// empty when none is.
std::string_view nearest_name(std::string_view typed, std::span<const std::string_view> names,
                              std::size_t max_edits);

}  // namespace vomex
