// A bitrate as the user types it. The unit of every bitrate setting is
// kbit/s: a plain number is kbit/s ("6000"), a k suffix says so again
// ("6000k"), and an M suffix gives Mbit/s ("6M" is 6000, "9.8M" is 9800).
// The result must be a whole number of kbit/s. Read in free format: leading
// blanks are skipped and the first item ends at a blank, a comma or the end,
// so "6000 kbit/s" reads 6000.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vomex {

struct RateReading {
    std::optional<std::int64_t> kbit;  // empty when the item is no bitrate
    std::string reason;                // why not: "6000x is not a bitrate ..."
};

RateReading read_rate_kbit(std::string_view text);

}  // namespace vomex
