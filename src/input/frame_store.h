// The frame slots: 120 slots in three pools (Y, U, V) sized once for the
// largest accepted picture, so nothing is allocated while encoding.
//
// Slots are numbered 1 ... 120. Slots 1 ... 40 are the group slots (slot 1 the
// previous group's last reference, display position d in slot d+2); slots
// 41 ... 120 are the 80-slot look-ahead ring. Plane positions follow the
// actual picture size, so slots are packed without gaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/zeroed_pool.h"
#include "input/frame_source.h"

namespace vomex {

inline constexpr int kFrameSlotCount = 120;
inline constexpr int kGroupSlotCount = 40;
inline constexpr int kRingSlotCount = 80;
inline constexpr int kFirstRingSlot = kGroupSlotCount + 1;

inline constexpr std::size_t kLumaPoolBytes =
    std::size_t{kFrameSlotCount} * kMaxPictureWidth * kMaxPictureHeight;
inline constexpr std::size_t kChromaPoolBytes =
    std::size_t{kFrameSlotCount} * (kMaxPictureWidth / 2) * (kMaxPictureHeight / 2);

// One frame slot. Positions are 1-based byte positions in their pool.
struct YuvFrame {
    int y_position = 1;
    int u_position = 1;
    int v_position = 1;  // same value as u_position, in the V pool
    int width = 0;
    int height = 0;
    int chroma_width = 0;
    int chroma_height = 0;
    int luma_size = 0;
    int chroma_size = 0;
    int mb_count = 0;
};

// Where a slot's planes live; each row pitch equals its plane's width.
struct FramePlanes {
    std::uint8_t* y;
    std::uint8_t* u;
    std::uint8_t* v;
};

struct ConstFramePlanes {
    const std::uint8_t* y;
    const std::uint8_t* u;
    const std::uint8_t* v;
};

// Slot of ring position r (1 ... 80).
constexpr int ring_slot(int ring_position) {
    return kGroupSlotCount + ring_position;
}

// Group slot of display position d (0-based) in the current group.
constexpr int group_slot_of_display(int display_position) {
    return display_position + 2;
}

class FrameStore {
  public:
    // Allocates the zero-filled pools, once.
    FrameStore();

    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    // Fills every slot record for a width x height picture. Refuses (returns
    // false, records unchanged) a size that is not positive or fails the
    // picture-size checks, since such a picture would not fit the slots.
    bool set_picture_size(int width, int height);

    // slot is 1 ... kFrameSlotCount.
    const YuvFrame& slot(int slot) const { return slots_[static_cast<std::size_t>(slot - 1)]; }
    FramePlanes planes(int slot);
    ConstFramePlanes planes(int slot) const;

  private:
    ZeroedPool y_pool_;
    ZeroedPool u_pool_;
    ZeroedPool v_pool_;
    YuvFrame slots_[kFrameSlotCount];
};

}  // namespace vomex
