#include "config/value_checks.h"

#include <cstdio>

namespace vomex {

std::string limited_warning(std::string_view what, std::string_view given, long long low,
                            long long high, std::string_view used) {
    std::string text(what);
    text.append(" ").append(given).append(" lies outside ");
    text.append(std::to_string(low)).append(" ... ").append(std::to_string(high));
    text.append(", ").append(used).append(" used");
    return text;
}

std::string limited_warning(std::string_view what, long long given, long long low, long long high,
                            long long used) {
    return limited_warning(what, std::to_string(given), low, high, std::to_string(used));
}

std::string outside_detail(long long given, long long low, long long high, std::string_view unit) {
    std::string text = ": " + std::to_string(given) + " lies outside " + std::to_string(low) +
                       " ... " + std::to_string(high);
    text.append(unit);
    return text;
}

std::string integer_refusal(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return "no number is given";
    std::string_view item = text.substr(first);
    item = item.substr(0, item.find_first_of(" \t,"));
    if (item.empty()) return "no number is given";
    std::string_view digits = item;
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    const bool all_digits =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    return std::string(item) + (all_digits ? " is too large" : " is not a whole number");
}

std::string real_value_text(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

}  // namespace vomex
