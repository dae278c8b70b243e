// How much one frame differs from the next, and how sharply a frame departs
// from its neighbours: the measures behind scene-cut detection and the motion
// class of a group.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/kernels.h"
#include "input/frame_store.h"

namespace vomex {

// Motion is capped here: beyond it every frame counts as fast.
inline constexpr std::int32_t kMotionCap = 20;

// Mean absolute difference of two frames per plane; the chroma planes count
// four times, so each plane is weighed per luma-sized area.
struct PlaneDifferences {
    int y = 0;
    int u = 0;
    int v = 0;
    int sum() const { return y + u + v; }
};

PlaneDifferences plane_differences(const DspKernels& kernels, ConstFramePlanes a,
                                   ConstFramePlanes b, int luma_size, int chroma_size);

inline std::int32_t motion_of(const PlaneDifferences& d) {
    return d.sum() < kMotionCap ? d.sum() : kMotionCap;
}

// The last three differences of each plane. A frame starts a new scene when
// the difference to it stands out against the differences before and after.
class SceneHistory {
  public:
    SceneHistory() { reset(); }

    void reset();

    // Takes the difference from frame a to its successor and returns the scene
    // metric of a. The first difference of a pass fills the whole history, so
    // the opening frames are measured against their own motion rather than
    // against a still picture, which would make every moving clip start with
    // a cut.
    std::int32_t push(const PlaneDifferences& to_next);

  private:
    // Per plane (Y, U, V): h0, h1, h2, oldest first, never below 1.
    std::array<std::array<int, 3>, 3> history_{};
    bool empty_ = true;
};

}  // namespace vomex
