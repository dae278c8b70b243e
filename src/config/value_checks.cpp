#include "config/value_checks.h"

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

}  // namespace vomex
