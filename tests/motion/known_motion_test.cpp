// Content panned by a known vector must be found: whole and half samples,
// small and large (up to 40 samples), in every direction, at every search level.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "motion_bench.h"

namespace vomex::motion_test {
namespace {

enum class Content {
    // The clip generator's frames: content entering at the edges and a square
    // moving against the background. Its fine grain is constant over whole
    // samples, so only whole-sample pans are exact there.
    clip,
    // smooth_luma: exact at half samples.
    smooth,
};

struct Case {
    Content content;
    int pan_x;  // half samples per frame, positive: content moves right
    int pan_y;
};

// Frame `index` of the case: the content after `index` pans.
std::vector<std::uint8_t> frame(const Case& c, int width, int height, int index) {
    if (c.content == Content::clip) {
        return clipgen::make_frame(panning_clip(width, height, c.pan_x, c.pan_y), index).y;
    }
    return smooth_luma(width, height, 0.5 * c.pan_x * index, 0.5 * c.pan_y * index);
}

// Sample of a half-sample prediction from `plane` at (x, y) displaced by v half
// samples, as ISO/IEC 13818-2 7.6.4 forms it.
int predicted_sample(const std::vector<std::uint8_t>& plane, int width, int x, int y, int vx,
                     int vy) {
    const int ix = x + (vx >> 1);
    const int iy = y + (vy >> 1);
    const int hx = vx & 1;
    const int hy = vy & 1;
    const auto at = [&](int px, int py) {
        return static_cast<int>(plane[static_cast<std::size_t>(py * width + px)]);
    };
    return (at(ix, iy) + at(ix + hx, iy) + at(ix, iy + hy) + at(ix + hx, iy + hy) + 2) >> 2;
}

// The macroblocks the pan describes: the block displaced by the true vector
// lies at least two samples inside the reference, and predicting from it
// leaves a mean error of at most 8 per sample. That leaves out the borders
// the content entered through and the square moving against the background.
std::vector<bool> described_by(const std::vector<std::uint8_t>& reference,
                               const std::vector<std::uint8_t>& current, const EncoderSettings& s,
                               MotionVector v) {
    std::vector<bool> described(static_cast<std::size_t>(s.mb_count), false);
    for_each_macroblock(s, [&](int i, int x, int y) {
        const int left = x + (v.x >> 1);
        const int top = y + (v.y >> 1);
        if (left < 2 || top < 2 || left + 17 > s.width - 2 || top + 17 > s.height - 2) return;
        int sad = 0;
        for (int j = 0; j < 16; ++j) {
            for (int k = 0; k < 16; ++k) {
                const int p = predicted_sample(reference, s.width, x + k, y + j, v.x, v.y);
                sad += std::abs(p - current[static_cast<std::size_t>((y + j) * s.width + x + k)]);
            }
        }
        described[static_cast<std::size_t>(i)] = sad <= 8 * 256;
    });
    return described;
}

// Checks that `vector_of(macroblock)` equals `truth` in at least 95 % of the
// macroblocks the truth describes, and that those are most of the picture.
template <class VectorOf>
void expect_truth_found(const MotionBench& bench, const PictureRecord& picture,
                        const std::vector<std::uint8_t>& reference,
                        const std::vector<std::uint8_t>& current, MotionVector truth,
                        VectorOf vector_of) {
    const EncoderSettings& s = bench.settings();
    const std::vector<bool> described = described_by(reference, current, s, truth);
    int count = 0;
    int found = 0;
    for (int i = 0; i < s.mb_count; ++i) {
        if (!described[static_cast<std::size_t>(i)]) continue;
        ++count;
        found += vector_of(picture.macroblocks[static_cast<std::size_t>(i)]) == truth;
    }
    EXPECT_GE(count * 10, s.mb_count * 7) << "too few macroblocks follow the pan";
    EXPECT_GE(found * 100, count * 95) << "found " << found << " of " << count;
}

class KnownMotion : public ::testing::TestWithParam<std::tuple<int, Case>> {
  protected:
    static constexpr int kWidth = 720;
    static constexpr int kHeight = 576;

    int level() const { return std::get<0>(GetParam()); }
    const Case& pan() const { return std::get<1>(GetParam()); }
    // Content moving right by the pan came from the left: the forward vector is -pan.
    MotionVector forward_truth() const {
        return {static_cast<std::int16_t>(-pan().pan_x), static_cast<std::int16_t>(-pan().pan_y)};
    }
    MotionVector backward_truth() const {
        return {static_cast<std::int16_t>(pan().pan_x), static_cast<std::int16_t>(pan().pan_y)};
    }
};

TEST_P(KnownMotion, PVectorsEqualThePan) {
    MotionBench bench(kWidth, kHeight, level());
    const auto previous = frame(pan(), kWidth, kHeight, 0);
    const auto current = frame(pan(), kWidth, kHeight, 1);
    bench.put_luma(1, previous);
    bench.put_luma(2, current);
    bench.set_type(1, PictureType::I);
    bench.set_type(2, PictureType::P);

    bench.estimator().estimate_p_motion({1, 2, 2}, kTargetQuant);

    const PictureRecord& picture = bench.picture(2);
    expect_truth_found(bench, picture, previous, current, forward_truth(),
                       [](const MacroblockRecord& mb) { return mb.fwd_vector; });
    EXPECT_FALSE(picture.force_intra);
}

TEST_P(KnownMotion, BVectorsEqualThePanBothWays) {
    // Past reference, B-picture and future reference are consecutive frames.
    MotionBench bench(kWidth, kHeight, level());
    const auto past = frame(pan(), kWidth, kHeight, 0);
    const auto current = frame(pan(), kWidth, kHeight, 1);
    const auto future = frame(pan(), kWidth, kHeight, 2);
    bench.put_luma(1, past);
    bench.put_luma(2, current);
    bench.put_luma(3, future);
    bench.set_type(1, PictureType::I);
    bench.set_type(3, PictureType::I);
    bench.set_type(2, PictureType::B);

    bench.estimator().estimate_b_motion({1, 3, 2, 2}, kTargetQuant);

    const PictureRecord& picture = bench.picture(2);
    expect_truth_found(bench, picture, past, current, forward_truth(),
                       [](const MacroblockRecord& mb) { return mb.fwd_vector; });
    expect_truth_found(bench, picture, future, current, backward_truth(),
                       [](const MacroblockRecord& mb) { return mb.bwd_vector; });
    EXPECT_FALSE(picture.force_intra);
}

// Vectors every level can express: whole samples, or half samples in one
// component only (level 1 examines only the four axial half-sample positions).
constexpr Case kEveryLevel[] = {
    {Content::clip, 0, 0},     {Content::clip, 4, 2},      {Content::clip, -14, 10},
    {Content::clip, 26, -18},  {Content::clip, -40, 30},   {Content::smooth, 3, 2},
    {Content::smooth, -7, 4},  {Content::smooth, 12, -9},  {Content::smooth, 80, 0},
    {Content::smooth, 0, -80}, {Content::smooth, 62, -45},
};

// Half samples in both components (the diagonal positions of levels 2 to 4),
// and 40 samples along both axes at once: the level-1 cross walks one sample
// per step and finds that only in about 90 % of the macroblocks, since the
// first rows the vector can reach have no neighbour above that found it.
constexpr Case kDiamondLevels[] = {
    {Content::smooth, 3, 1},    {Content::smooth, 13, -9},  {Content::smooth, -61, 47},
    {Content::smooth, 79, -79}, {Content::smooth, -80, 80},
};

std::string case_name(const ::testing::TestParamInfo<std::tuple<int, Case>>& info) {
    const auto& [level, c] = info.param;
    std::string name = "level" + std::to_string(level);
    name += c.content == Content::clip ? "_clip" : "_smooth";
    for (const auto& [axis, v] : {std::pair{"_x", c.pan_x}, std::pair{"_y", c.pan_y}}) {
        name.append(axis).append(v < 0 ? "m" : "p").append(std::to_string(std::abs(v)));
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, KnownMotion,
                         ::testing::Combine(::testing::Values(1, 2, 3, 4),
                                            ::testing::ValuesIn(kEveryLevel)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(DiamondLevels, KnownMotion,
                         ::testing::Combine(::testing::Values(2, 3, 4),
                                            ::testing::ValuesIn(kDiamondLevels)),
                         case_name);

}  // namespace
}  // namespace vomex::motion_test
