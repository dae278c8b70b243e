// Lines of an INI file that no key matches are comments and stay ignored; but
// a line that looks like a setting is most likely a misspelt one, and the
// user should hear that it did nothing.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vomex {

// For an upper-cased line that matched none of keys (written with their
// leading '*'), the warning it deserves, without its line number; empty for
// a plain comment. Warned about: a line starting with '*' and a word
// ("*BITRAT is no INI key (did you mean *BITRATE?), the line is ignored"), a
// key indented from column 1, and a WORD=VALUE line whose word is near a key
// ("BITRATE= ...").
std::string unmatched_line_warning(std::string_view upper, std::span<const std::string_view> keys);

// Completes the error detail of a key whose value was refused (": *GOP, line
// 3") with what the key needs, when the detail says no reason yet, and an
// example: ": *GOP, line 3: needs two whole numbers, e.g. *GOP 15 2". Keys
// without a value to type (flags, names, matrices) are left as they are.
void add_ini_value_hint(std::string& detail, std::string_view key, bool has_reason);

}  // namespace vomex
