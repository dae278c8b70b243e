#include "config/log_format.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>

namespace vomex {

namespace {

std::string right_aligned(const std::string& text, int width) {
    if (static_cast<int>(text.size()) > width) return std::string(width, '*');
    return std::string(width - text.size(), ' ') + text;
}

// Adds one unit in the last place of a string of digits and at most one '.'.
void increment_digits(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it == '.') continue;
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

std::string format_integer(std::int64_t value, int width) {
    assert(width >= 1 && width <= 64);
    return right_aligned(std::to_string(value), width);
}

std::string format_fixed(double value, int width, int decimals) {
    assert(width >= 1 && width <= 64);
    assert(decimals >= 0 && decimals <= 20);
    // Nothing of 1e64 or more fits 64 columns; the bound keeps the digits below
    // within the buffer.
    if (!std::isfinite(value) || std::fabs(value) >= 1e64) return std::string(width, '*');

    // Far more decimals than asked for: these digits are the exact binary value's
    // up to the last one printed, and no double lies so close to a half that
    // printf's own rounding of that last digit could change the digit after
    // the d-th. Deciding on that digit then rounds halves away from zero, which
    // printf (halves to even on exact ties) would not.
    constexpr int kGuardDigits = 40;
    std::array<char, 160> buffer{};
    const int length = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals + kGuardDigits,
                                     std::fabs(value));
    assert(length > 0 && length < static_cast<int>(buffer.size()));
    const std::string exact(buffer.data(), static_cast<std::size_t>(length));
    const std::size_t point = exact.find('.');
    const std::size_t kept = decimals == 0 ? point : point + 1 + decimals;
    std::string digits = exact.substr(0, kept);
    const char next = exact[decimals == 0 ? point + 1 : kept];
    if (next >= '5') increment_digits(digits);

    const bool zero = digits.find_first_not_of("0.") == std::string::npos;
    if (std::signbit(value) && !zero) digits.insert(digits.begin(), '-');
    return right_aligned(digits, width);
}

std::string format_free_integer(std::int32_t value) {
    return format_integer(value, 12);
}

std::string format_clock(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::int64_t hours = seconds / 3600;
    const int minutes = static_cast<int>(seconds / 60 % 60);
    const int secs = static_cast<int>(seconds % 60);
    std::array<char, 8> tail{};
    std::snprintf(tail.data(), tail.size(), ":%02d:%02d", minutes, secs);
    return format_integer(hours, 2) + tail.data();
}

}  // namespace vomex
