// The texts of the setup's value checks, shared by the command line and the
// INI file so that both say the same thing the same way.
#pragma once

#include <string>
#include <string_view>

namespace vomex {

// "<what> <given> lies outside <low> ... <high>, <used> used": a value the
// design limits, taken at the limit.
std::string limited_warning(std::string_view what, std::string_view given, long long low,
                            long long high, std::string_view used);
std::string limited_warning(std::string_view what, long long given, long long low, long long high,
                            long long used);

// ": <given> lies outside <low> ... <high><unit>": a value the job cannot take.
std::string outside_detail(long long given, long long low, long long high, std::string_view unit);

// Why a free-format integer could not be read from text: "<item> is not a
// whole number", "<item> is too large" or "no number is given".
std::string integer_refusal(std::string_view text);

// A real value as the warnings show it ("3.5", "40").
std::string real_value_text(float value);

}  // namespace vomex
