#include "passes/read_failures.h"

#include <algorithm>

namespace vomex {

void ReadFailures::prepare(int start_frame, int frame_count) {
    start_frame_ = start_frame;
    recorded_.assign(static_cast<std::size_t>(std::max(frame_count, 0)), 0);
    count_ = 0;
    first_frame_ = -1;
    first_reason_.clear();
}

void ReadFailures::record(int frame_number, std::string_view reason) {
    const long long index = static_cast<long long>(frame_number) - start_frame_;
    if (index < 0 || index >= static_cast<long long>(recorded_.size())) return;
    std::uint8_t& seen = recorded_[static_cast<std::size_t>(index)];
    if (seen != 0) return;
    seen = 1;
    ++count_;
    if (first_frame_ < 0 || frame_number < first_frame_) {
        first_frame_ = frame_number;
        first_reason_ = reason;
    }
}

namespace {

// The source's reason without the frame number it may start with, which the
// summary names already.
std::string_view reason_of(const ReadFailures& failures, const std::string& first) {
    std::string_view reason = failures.first_reason();
    const std::string prefix = "frame " + first + ": ";
    if (reason.starts_with(prefix)) reason.remove_prefix(prefix.size());
    return reason;
}

}  // namespace

std::string read_failure_summary(const ReadFailures& failures, bool stream) {
    if (failures.count() == 0) return {};
    const std::string first = std::to_string(failures.first_frame());
    const std::string_view reason = reason_of(failures, first);
    const std::string why = reason.empty() ? std::string() : " (" + std::string(reason) + ")";
    if (stream) {
        return "ERROR, the input is damaged at frame " + first + why +
               ": the stream ends with the frame before it";
    }
    const std::string count = std::to_string(failures.count());
    return "ERROR, " + count + (failures.count() == 1 ? " frame" : " frames") +
           " of the input could not be read, the first is frame " + first + why +
           ": the stream holds other pictures in their place";
}

}  // namespace vomex
