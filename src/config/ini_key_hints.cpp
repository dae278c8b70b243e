#include "config/ini_key_hints.h"

#include <algorithm>

#include "config/nearest_name.h"

namespace vomex {
namespace {

constexpr bool is_word_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view leading_word(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_word_char(text[n])) ++n;
    return text.substr(0, n);
}

std::string ignored(std::string_view what, std::string_view meant) {
    std::string text(what);
    if (!meant.empty()) text.append(" (did you mean ").append(meant).append("?)");
    return text + ", the line is ignored";
}

}  // namespace

std::string unmatched_line_warning(std::string_view upper, std::span<const std::string_view> keys) {
    const std::size_t first = upper.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::string_view rest = upper.substr(first);
    const bool starred = rest.front() == '*';
    const std::string_view word = leading_word(rest.substr(starred ? 1 : 0));
    if (word.empty() || !(word.front() >= 'A' && word.front() <= 'Z')) return {};
    std::string key(1, '*');
    key.append(word);
    if (starred && first > 0) {
        // Only a real key is worth the warning: an indented '*' may be prose.
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) return {};
        return key + " does not start in column 1, the line is ignored";
    }
    const std::string_view meant = nearest_name(key, keys, 2);
    if (starred) return ignored(key + " is no INI key", meant);
    const std::string_view after = rest.substr(word.size());
    const std::size_t sign = after.find_first_not_of(' ');
    if (meant.empty() || sign == std::string_view::npos || after[sign] != '=') return {};
    return ignored(std::string(word) + "= is no INI key", meant);
}

}  // namespace vomex
