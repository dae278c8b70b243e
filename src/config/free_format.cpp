#include "config/free_format.h"

#include <cstddef>

namespace vomex {
namespace {

constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::optional<std::int32_t> read_free_integer(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    std::size_t end = pos;
    while (end < text.size() && !is_blank(text[end]) && text[end] != ',') ++end;
    std::string_view item = text.substr(pos, end - pos);

    bool negative = false;
    if (!item.empty() && (item.front() == '+' || item.front() == '-')) {
        negative = item.front() == '-';
        item.remove_prefix(1);
    }
    if (item.empty()) return std::nullopt;
    // Accumulate the magnitude in 64 bits; more than 10 digits of value cannot fit.
    std::int64_t value = 0;
    for (char c : item) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace vomex
