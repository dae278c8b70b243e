#include "config/free_list.h"

#include <charconv>
#include <string>

#include "config/free_format.h"

namespace vomex {
namespace {

constexpr bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Sign, digits with at most one decimal point (at least one digit in all),
// then optionally E or D, a sign and digits.
bool is_real_syntax(std::string_view item) {
    std::size_t i = 0;
    if (i < item.size() && (item[i] == '+' || item[i] == '-')) ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < item.size(); ++i) {
        if (is_digit(item[i])) {
            ++digits;
        } else if (item[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (i == item.size()) return true;
    const char e = item[i];
    if (e != 'E' && e != 'e' && e != 'D' && e != 'd') return false;
    ++i;
    if (i < item.size() && (item[i] == '+' || item[i] == '-')) ++i;
    if (i == item.size()) return false;
    for (; i < item.size(); ++i) {
        if (!is_digit(item[i])) return false;
    }
    return true;
}

}  // namespace

std::string_view FreeListReader::next_item() {
    while (pos_ < text_.size() && is_separator(text_[pos_])) ++pos_;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !is_separator(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
}

FreeItem FreeListReader::next_integer(std::int32_t& value) {
    const std::string_view item = next_item();
    if (item.empty()) return FreeItem::missing;
    const std::optional<std::int32_t> number = read_free_integer(item);
    if (!number) return FreeItem::bad;
    value = *number;
    return FreeItem::value;
}

FreeItem FreeListReader::next_real(float& value) {
    const std::string_view item = next_item();
    if (item.empty()) return FreeItem::missing;
    if (!is_real_syntax(item)) return FreeItem::bad;
    // from_chars knows neither a leading plus nor the D exponent.
    std::string text(item.front() == '+' ? item.substr(1) : item);
    for (char& c : text) {
        if (c == 'D' || c == 'd') c = 'E';
    }
    float number = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return FreeItem::bad;
    value = number;
    return FreeItem::value;
}

}  // namespace vomex
