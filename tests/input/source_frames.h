// Frames as a source delivers them into a frame slot, for comparing decoding
// sources with the reference decodes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "input/frame_source.h"
#include "support/reference_frames.h"

namespace vomex::testing {

// One frame slot's planes, pitches equal to their widths.
struct SlotFrame {
    SlotFrame(int width, int height)
        : y(static_cast<std::size_t>(width) * height), u(y.size() / 4), v(y.size() / 4) {}
    std::vector<std::uint8_t> y, u, v;
    RawFrame raw() const { return {y, u, v}; }
};

// Frames first ... first + count - 1, each expected to be delivered.
inline std::vector<RawFrame> read_frames(FrameSource& source, int first, int count) {
    std::vector<RawFrame> frames;
    SlotFrame slot(source.info().width, source.info().height);
    for (int n = first; n < first + count; ++n) {
        EXPECT_EQ(source.get_frame(n, slot.y.data(), slot.u.data(), slot.v.data()), kStatusOk)
            << n << ": " << source.error_text();
        frames.push_back(slot.raw());
    }
    return frames;
}

}  // namespace vomex::testing
