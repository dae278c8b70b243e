// What the look-ahead measures about every frame slot: the activity of each
// macroblock and macroblock row, the scene metric and the motion to the next
// frame. Kept for all 120 slots under the frame store's numbers, so a frame's
// data moves with it from the ring into the group slots; the picture coder
// reads a group slot's activities from here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "coding/picture_records.h"
#include "input/frame_source.h"
#include "input/frame_store.h"

namespace vomex {

static_assert(kMaxMacroblocks == (kMaxPictureWidth / 16) * (kMaxPictureHeight / 16));
static_assert(kMaxMacroblockRows == kMaxPictureHeight / 16);

class FrameAnalysis {
  public:
    // Sized once for the largest picture.
    FrameAnalysis();

    FrameAnalysis(const FrameAnalysis&) = delete;
    FrameAnalysis& operator=(const FrameAnalysis&) = delete;

    // Sets how many macroblocks and rows each slot's views cover. Refuses
    // (returns false, unchanged) a size the frame slots cannot hold.
    bool set_picture_size(int width, int height);

    int mb_count() const { return mb_columns_ * mb_rows_; }
    int mb_rows() const { return mb_rows_; }

    // Slots are 1 ... kFrameSlotCount. Macroblocks in raster order.
    std::span<std::int32_t> mb_activity(int slot);
    std::span<const std::int32_t> mb_activity(int slot) const;
    std::span<std::int32_t> row_activity(int slot);
    std::span<const std::int32_t> row_activity(int slot) const;
    std::int32_t& scene_metric(int slot) { return scene_metric_[index(slot)]; }
    std::int32_t scene_metric(int slot) const { return scene_metric_[index(slot)]; }
    std::int32_t& motion(int slot) { return motion_[index(slot)]; }
    std::int32_t motion(int slot) const { return motion_[index(slot)]; }

    void copy_slot(int from, int to);

  private:
    static std::size_t index(int slot) { return static_cast<std::size_t>(slot - 1); }

    int mb_columns_ = 0;
    int mb_rows_ = 0;
    std::vector<std::int32_t> mb_activity_;
    std::vector<std::int32_t> row_activity_;
    std::vector<std::int32_t> scene_metric_;
    std::vector<std::int32_t> motion_;
};

}  // namespace vomex
