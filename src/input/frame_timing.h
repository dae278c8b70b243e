// Whether a stream's pictures follow one constant frame rate, judged from
// their timestamps: pure functions, so that the rules can be tested with
// made-up timestamps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "input/pulldown.h"

namespace vomex {

struct Rational {
    std::int64_t num = 0;
    std::int64_t den = 0;
    bool valid() const { return num > 0 && den > 0; }
};

// A timestamp the stream did not give.
inline constexpr std::int64_t kNoTimestamp = INT64_MIN;

// The MPEG-2 rate (24000/1001, 24, 25, 30000/1001, 30, 50, 60000/1001, 60)
// within 0.1 % of `rate`, so that a container's rounded rate (2997/100, or
// one measured in milliseconds) is reported exactly; otherwise `rate`.
Rational snap_to_mpeg_rate(Rational rate);

// Checks that picture i is shown (2 + repeated fields) / 2 frame periods of
// `rate` after picture i - 1: each step within half a period, and the whole
// span within 0.5 % and half a period. Pictures without a timestamp are
// passed over. Returns what is wrong, or nullopt for a constant rate.
std::optional<std::string> constant_rate_fault(Rational rate, Rational time_base,
                                               std::span<const std::int64_t> timestamps,
                                               std::span<const PictureFields> fields);

// Pictures missing from a stream whose coded rate is fixed (MPEG-1 and
// MPEG-2 video): picture `picture` is shown `missing` whole frame periods
// (within a quarter of one) later than it would follow the one before it.
struct TimestampGap {
    std::size_t picture = 0;
    std::int64_t missing = 0;
};

// The first such gap, or nullopt when there is none.
std::optional<TimestampGap> first_timestamp_gap(Rational rate, Rational time_base,
                                                std::span<const std::int64_t> timestamps,
                                                std::span<const PictureFields> fields);

}  // namespace vomex
