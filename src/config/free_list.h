// Free-format value lists, as numbers are written in the INI file and the
// chapter file: values separated by blanks or commas, integers an optional
// sign and digits, reals with an optional decimal point and exponent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vomex {

enum class FreeItem {
    value,    // a number of the asked kind was read
    missing,  // no value left in the text
    bad,      // the next value is not a number of the asked kind
};

// Reads values from left to right; whatever follows the last value asked for
// is never looked at.
class FreeListReader {
  public:
    explicit FreeListReader(std::string_view text) : text_(text) {}

    // A 32-bit integer; a value that does not fit is bad.
    FreeItem next_integer(std::int32_t& value);
    // A single-precision real; integers are reals too. Exponents are written
    // with E or D.
    FreeItem next_real(float& value);

  private:
    // The next item (empty when none is left), consumed.
    std::string_view next_item();

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace vomex
