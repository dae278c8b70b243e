/*
 * Parses one bitrate with integer arithmetic only. It cuts out the first item, takes off the sign,
 * gathers the digits into a mantissa while counting decimals, then applies the unit and divides by
 * the matching power of ten. Each failure returns at once with a reason and no value.
 */
#include "config/rate_text.h"

#include <cstddef>

namespace vomex {
namespace {

constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// More digits than this cannot be a bitrate that fits anywhere; stopping
// here keeps the arithmetic within 64 bits.
constexpr std::size_t kMaxDigits = 15;

RateReading refused(std::string_view item, std::string_view why) {
    return {std::nullopt, std::string(item) + std::string(why)};
}

}  // namespace

RateReading read_rate_kbit(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    std::size_t end = pos;
    while (end < text.size() && !is_blank(text[end]) && text[end] != ',') ++end;
    const std::string_view item = text.substr(pos, end - pos);
    if (item.empty()) return {std::nullopt, "no bitrate is given"};

    std::string_view rest = item;
    bool negative = false;
    if (rest.front() == '+' || rest.front() == '-') {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    std::int64_t mantissa = 0;
    std::size_t digits = 0;
    int decimals = 0;
    bool point = false;
    // A second point ends the loop and stays in rest, so "1.2.3" is refused by the unit check.
    while (!rest.empty() && (is_digit(rest.front()) || (rest.front() == '.' && !point))) {
        if (rest.front() == '.') {
            point = true;
        } else {
            // Leading zeros and decimals count too; 15 digits times the largest scale, 1000, stay
            // below 10^18.
            if (++digits > kMaxDigits) return refused(item, " is too large for a bitrate");
            mantissa = mantissa * 10 + (rest.front() - '0');
            if (point) ++decimals;
        }
        rest.remove_prefix(1);
    }
    // Reached by a lone sign or point as well as by words.
    if (digits == 0) return refused(item, " is not a bitrate");
    std::int64_t scale = 1;
    if (rest == "M") {
        scale = 1000;
    } else if (rest == "m") {
        return refused(item, " is not a bitrate (M, a capital, is Mbit/s)");
    } else if (!rest.empty() && rest != "k" && rest != "K") {
        return refused(item, " is not a bitrate (units: k for kbit/s, M for Mbit/s)");
    }
    std::int64_t divisor = 1;
    for (int d = 0; d < decimals; ++d) divisor *= 10;
    // Multiplying first keeps the division exact: "9.8M" gives 98 * 1000 / 10 = 9800, while "1.5"
    // leaves 15 % 10 = 5 and is refused.
    const std::int64_t scaled = mantissa * scale;
    if (scaled % divisor != 0) return refused(item, " is not a whole number of kbit/s");
    const std::int64_t kbit = scaled / divisor;
    // A negative rate is a valid reading, so range checks are up to the caller.
    return {negative ? -kbit : kbit, {}};
}

}  // namespace vomex
