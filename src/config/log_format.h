// Fixed-width fields of the log's lines.
//
// Iw: an integer right-aligned in w columns. Fw.d: a number right-aligned in w
// columns with d decimals, rounded to nearest with halves away from zero (on the
// number's exact binary value). A value that does not fit, sign included, is
// written as w "*" characters, so a line's columns never shift.
#pragma once

#include <cstdint>
#include <string>

namespace vomex {

// Iw; width 1 ... 64.
std::string format_integer(std::int64_t value, int width);

// Fw.d; width 1 ... 64, decimals 0 ... 20 (0 gives no decimal point). Always
// writes the digit before the point; a value that rounds to zero has no sign.
// Infinities and NaN do not fit any width.
std::string format_fixed(double value, int width, int decimals);

// An integer in free format: blanks, then the digits. Twelve columns hold every
// 32-bit value (at most 11 characters) with at least one blank before it.
std::string format_free_integer(std::int32_t value);

// A duration as the status window shows it, eight characters: hours I2, then
// minutes and seconds as two digits with leading zeros ("12:03:09", " 0:00:07").
// Negative durations count as 0; 100 hours and more give "**" as hours.
std::string format_clock(std::int64_t seconds);

}  // namespace vomex
