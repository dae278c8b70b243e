#include "passes/frame_analysis.h"

#include <algorithm>
#include <array>

namespace vomex {

FrameAnalysis::FrameAnalysis()
    : mb_activity_(std::size_t{kFrameSlotCount} * kMaxMacroblocks, 0),
      row_activity_(std::size_t{kFrameSlotCount} * kMaxMacroblockRows, 0),
      scene_metric_(kFrameSlotCount, 0),
      motion_(kFrameSlotCount, 0) {}

bool FrameAnalysis::set_picture_size(int width, int height) {
    if (width <= 0 || height <= 0 || check_picture_size(width, height) != kStatusOk) return false;
    mb_columns_ = width / 16;
    mb_rows_ = height / 16;
    return true;
}

std::span<std::int32_t> FrameAnalysis::mb_activity(int slot) {
    return {mb_activity_.data() + index(slot) * kMaxMacroblocks,
            static_cast<std::size_t>(mb_count())};
}

std::span<const std::int32_t> FrameAnalysis::mb_activity(int slot) const {
    return {mb_activity_.data() + index(slot) * kMaxMacroblocks,
            static_cast<std::size_t>(mb_count())};
}

std::span<std::int32_t> FrameAnalysis::row_activity(int slot) {
    return {row_activity_.data() + index(slot) * kMaxMacroblockRows,
            static_cast<std::size_t>(mb_rows_)};
}

std::span<const std::int32_t> FrameAnalysis::row_activity(int slot) const {
    return {row_activity_.data() + index(slot) * kMaxMacroblockRows,
            static_cast<std::size_t>(mb_rows_)};
}

void FrameAnalysis::copy_slot(int from, int to) {
    if (from == to) return;
    const auto mb = mb_activity(from);
    std::copy(mb.begin(), mb.end(), mb_activity(to).begin());
    const auto rows = row_activity(from);
    std::copy(rows.begin(), rows.end(), row_activity(to).begin());
    scene_metric(to) = scene_metric(from);
    motion(to) = motion(from);
}

}  // namespace vomex
