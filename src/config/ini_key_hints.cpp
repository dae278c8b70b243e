/*
 * Builds the texts that tell a user why an INI line had no effect or why its value was refused.
 * For an unmatched line, the first word is turned into a key and looked up, exactly or by
 * nearness, in the caller's key list. For a refused value, a fixed table completes the error
 * detail in place. Nothing is shown from here: the caller gets the strings back, and an empty
 * warning means there is nothing to say.
 */
#include "config/ini_key_hints.h"

#include <algorithm>
#include <array>

#include "config/nearest_name.h"

namespace vomex {
namespace {

// Upper case only, so the text must be upper-cased beforehand; a lower-case letter would end the
// word.
constexpr bool is_word_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view leading_word(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_word_char(text[n])) ++n;
    return text.substr(0, n);
}

struct ValueHint {
    std::string_view key;
    std::string_view needs;
    std::string_view example;
};

// The size is written out, so adding an entry means raising the count too. A key without an entry
// simply gets no hint.
constexpr std::array<ValueHint, 14> kValueHints = {{
    {"*FRAMES", "needs two whole numbers (first, last)", "*FRAMES 0 999"},
    {"*CQ", "needs a number (1 ... 31)", "*CQ 4"},
    {"*BITRATE", "needs a bitrate in kbit/s", "*BITRATE 6000 or *BITRATE 6M"},
    {"*MAXBITRATE", "needs a bitrate in kbit/s", "*MAXBITRATE 9800 or *MAXBITRATE 9.8M"},
    {"*CQ_MAXBITRATE", "needs a number (1 ... 31)", "*CQ_MAXBITRATE 4"},
    {"*CQ_PFACTOR", "needs a number", "*CQ_PFACTOR 1.2"},
    {"*CQ_BFACTOR", "needs a number", "*CQ_BFACTOR 1.4"},
    {"*GOP", "needs two whole numbers (length, B-pictures)", "*GOP 15 2"},
    {"*DC_PREC", "needs a whole number of bits", "*DC_PREC 9"},
    {"*TIMECODE", "needs four whole numbers (hours, minutes, seconds, frames)",
     "*TIMECODE 1 0 0 0"},
    {"*BIAS", "needs a whole number (0 ... 100)", "*BIAS 20"},
    {"*CHAPTER", "needs a count, then that many lines of one frame number",
     "*CHAPTER 2 with 0 and 1500 on the next lines"},
    {"*WAIT", "needs a whole number of seconds", "*WAIT 5"},
    {"*THREADS", "needs a whole number (0 is every processor)", "*THREADS 4"},
}};

std::string ignored(std::string_view what, std::string_view meant) {
    std::string text(what);
    if (!meant.empty()) text.append(" (did you mean ").append(meant).append("?)");
    return text + ", the line is ignored";
}

}  // namespace

// Sorts the line by its first non-blank character and the word after it. A starred word is
// reported even when no key is near; an unstarred one needs both a near key and an '='.
std::string unmatched_line_warning(std::string_view upper, std::span<const std::string_view> keys) {
    const std::size_t first = upper.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::string_view rest = upper.substr(first);
    const bool starred = rest.front() == '*';
    const std::string_view word = leading_word(rest.substr(starred ? 1 : 0));
    // Decoration such as "*****" leaves an empty word here and stays a comment, as does a word
    // that starts with a digit or underscore.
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
    // Blanks before the '=' are skipped: "BITRATE = 6000" leaves " = 6000", whose first non-blank
    // is the sign. Without that test, prose starting with a word near a key would be warned about.
    const std::string_view after = rest.substr(word.size());
    const std::size_t sign = after.find_first_not_of(' ');
    if (meant.empty() || sign == std::string_view::npos || after[sign] != '=') return {};
    return ignored(std::string(word) + "= is no INI key", meant);
}

// With a reason already in the detail, only the example is appended.
void add_ini_value_hint(std::string& detail, std::string_view key, bool has_reason) {
    for (const ValueHint& hint : kValueHints) {
        if (hint.key != key) continue;
        if (!has_reason) detail.append(": ").append(hint.needs);
        detail.append(", e.g. ").append(hint.example);
        return;
    }
}

}  // namespace vomex
