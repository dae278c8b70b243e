/*
 * Holds the picture store to its memory layout: 120 slots packed one after another in a luma pool
 * and two chroma pools, each pool large enough for 720x576 pictures. A store is given its size by
 * set_picture_size first, which fills the slot records. After that slot() reports positions
 * counted from 1 and planes() gives pointers into the pools, and both must follow the same
 * packing.
 */
#include "input/frame_store.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vomex {
namespace {

TEST(FrameStore, PoolsHoldEverySlotAtTheLargestSize) {
    EXPECT_EQ(kFrameSlotCount, 120);
    EXPECT_EQ(kGroupSlotCount + kRingSlotCount, kFrameSlotCount);
    EXPECT_EQ(kLumaPoolBytes, 120u * 720u * 576u);
    EXPECT_EQ(kChromaPoolBytes, 120u * 360u * 288u);
}

// Ring indexes start at 1 and come behind the 40 group slots, so 40 + 80 = 120 ends the store.
// Display positions start at 0 and land two slots up: 35 gives 37.
TEST(FrameStore, RingFollowsTheGroupSlots) {
    EXPECT_EQ(ring_slot(1), 41);
    EXPECT_EQ(ring_slot(80), 120);
    EXPECT_EQ(group_slot_of_display(0), 2);
    EXPECT_EQ(group_slot_of_display(35), 37);
}

// Slot records for several accepted sizes: 1-based positions packed by the
// actual plane sizes, the derived sizes, and the last slot ending inside its pool.
TEST(FrameStore, SlotRecordsFollowThePictureSize) {
    struct Size {
        int width, height;
    };
    constexpr Size sizes[] = {{720, 576}, {704, 480}, {352, 288}, {16, 16}};
    FrameStore store;
    for (const Size s : sizes) {
        ASSERT_TRUE(store.set_picture_size(s.width, s.height));
        const int luma = s.width * s.height;
        // Slots 40 and 41 stand on either side of the step from group to ring. At 352x288 a luma
        // plane takes 101376 samples, so slot 2 starts at 101377 and slot 41 at 4055041.
        for (const int n : {1, 2, 40, 41, 120}) {
            const YuvFrame& f = store.slot(n);
            EXPECT_EQ(f.y_position, 1 + (n - 1) * luma) << n;
            EXPECT_EQ(f.u_position, 1 + (n - 1) * (luma / 4)) << n;
            EXPECT_EQ(f.v_position, f.u_position) << n;
            EXPECT_EQ(f.width, s.width);
            EXPECT_EQ(f.height, s.height);
            EXPECT_EQ(f.chroma_width, s.width / 2);
            EXPECT_EQ(f.chroma_height, s.height / 2);
            EXPECT_EQ(f.luma_size, luma);
            EXPECT_EQ(f.chroma_size, luma / 4);
            EXPECT_EQ(f.mb_count, (s.width / 16) * (s.height / 16));
        }
        // Consecutive slots are adjacent: no gap, no overlap.
        const FramePlanes a = store.planes(7);
        const FramePlanes b = store.planes(8);
        EXPECT_EQ(b.y - a.y, luma);
        EXPECT_EQ(b.u - a.u, luma / 4);
        EXPECT_EQ(b.v - a.v, luma / 4);
        const FramePlanes first = store.planes(1);
        const FramePlanes last = store.planes(kFrameSlotCount);
        // The last slot starts 119 planes in, so adding one plane gives the end of all 120; at
        // 720x576 that is exactly the pool size.
        EXPECT_LE(static_cast<std::size_t>(last.y - first.y) + luma, kLumaPoolBytes);
        EXPECT_LE(static_cast<std::size_t>(last.u - first.u) + luma / 4, kChromaPoolBytes);
    }
}

TEST(FrameStore, PlanesOfASlotAreWritableAndSeparate) {
    FrameStore store;
    ASSERT_TRUE(store.set_picture_size(720, 576));
    // The last slot at the largest size reaches the very end of each pool.
    const FramePlanes last = store.planes(kFrameSlotCount);
    // Three different values, so that planes sharing memory would show when read back.
    last.y[720 * 576 - 1] = 11;
    last.u[360 * 288 - 1] = 22;
    last.v[360 * 288 - 1] = 33;
    const FrameStore& view = store;
    const ConstFramePlanes read = view.planes(kFrameSlotCount);
    EXPECT_EQ(read.y[720 * 576 - 1], 11);
    EXPECT_EQ(read.u[360 * 288 - 1], 22);
    EXPECT_EQ(read.v[360 * 288 - 1], 33);
    EXPECT_EQ(view.planes(1).y[0], 0);  // pools start zeroed
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(view.planes(1).y) % 64, 0u);
}

TEST(FrameStore, RefusesSizesThatDoNotFit) {
    struct Size {
        int width, height;
    };
    // The first two are one 16-sample macroblock over the limit in one direction; the last three
    // have a zero or negative side.
    constexpr Size refused[] = {{736, 576}, {720, 592}, {722, 576}, {0, 576}, {-16, 16}, {720, 0}};
    FrameStore store;
    ASSERT_TRUE(store.set_picture_size(352, 288));
    for (const Size s : refused) {
        EXPECT_FALSE(store.set_picture_size(s.width, s.height)) << s.width << "x" << s.height;
        EXPECT_EQ(store.slot(2).width, 352);  // records unchanged
        EXPECT_EQ(store.slot(2).y_position, 1 + 352 * 288);
    }
}

}  // namespace
}  // namespace vomex
