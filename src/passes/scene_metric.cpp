#include "passes/scene_metric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vomex {

PlaneDifferences plane_differences(const DspKernels& kernels, ConstFramePlanes a,
                                   ConstFramePlanes b, int luma_size, int chroma_size) {
    std::int32_t sy = 0;
    std::int32_t su = 0;
    std::int32_t sv = 0;
    kernels.sad_buffer(a.y, b.y, luma_size, sy);
    kernels.sad_buffer(a.u, b.u, chroma_size, su);
    kernels.sad_buffer(a.v, b.v, chroma_size, sv);
    PlaneDifferences d;
    d.y = sy / luma_size;
    d.u = static_cast<int>(std::int64_t{4} * su / chroma_size);
    d.v = static_cast<int>(std::int64_t{4} * sv / chroma_size);
    return d;
}

void SceneHistory::reset() {
    for (auto& plane : history_) plane = {1, 1, 1};
    empty_ = true;
}

std::int32_t SceneHistory::push(const PlaneDifferences& to_next) {
    const int latest[3] = {to_next.y, to_next.u, to_next.v};
    double metric = 0.0;
    for (int p = 0; p < 3; ++p) {
        auto& h = history_[static_cast<std::size_t>(p)];
        if (empty_) h[1] = h[2] = latest[p];
        h[0] = std::max(h[1], 1);
        h[1] = std::max(h[2], 1);
        h[2] = std::max(latest[p], 1);
        // h1 is the difference into the frame itself.
        metric += static_cast<double>(std::abs(h[1] - h[0])) / h[0];
        metric += static_cast<double>(std::abs(h[1] - h[2])) / h[2];
    }
    empty_ = false;
    return static_cast<std::int32_t>(std::lround(metric));
}

}  // namespace vomex
