// The full-sample searches on small hand-built planes whose SADs follow from
// their sample values.
#include "motion/search.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dsp/cpu_features.h"
#include "dsp/kernels.h"
#include "motion_bench.h"

namespace vomex {
namespace {

const DspKernels kKernels = make_dsp_kernels(detect_cpu_features());

// A plane filled with one value, with blocks and samples set on top.
struct TestPlane {
    int width;
    int height;
    std::vector<std::uint8_t> samples;

    TestPlane(int w, int h, std::uint8_t value)
        : width(w), height(h), samples(static_cast<std::size_t>(w) * h, value) {}

    std::uint8_t& at(int x, int y) { return samples[static_cast<std::size_t>(y * width + x)]; }
    void fill_block(Position p, std::uint8_t value) {
        for (int j = 0; j < 16; ++j) {
            for (int i = 0; i < 16; ++i) at(p.x + i, p.y + j) = value;
        }
    }
    LumaPlane view() const { return {samples.data(), width, height}; }
};

// SAD of a block against a flat block of `value`, summed sample by sample.
std::int32_t flat_sad(TestPlane& plane, Position p, int value) {
    std::int32_t sad = 0;
    for (int j = 0; j < 16; ++j) {
        for (int i = 0; i < 16; ++i) sad += std::abs(plane.at(p.x + i, p.y + j) - value);
    }
    return sad;
}

constexpr std::uint8_t kCurrentValue = 50;

std::array<std::uint8_t, 256> flat_current() {
    std::array<std::uint8_t, 256> block{};
    block.fill(kCurrentValue);
    return block;
}

// Eight separate candidate blocks on a background far from the current block
// (SAD 256 x 9); block k at kSpots[k].
constexpr std::array<Position, 8> kSpots = {
    {{0, 0}, {32, 0}, {64, 0}, {0, 32}, {32, 32}, {64, 32}, {0, 64}, {32, 64}}};

struct CandidateCase {
    const char* name;
    std::array<int, 8> sad;  // -1: candidate invalid; else its SAD, built as described below
    int expected;            // index of the winning candidate
};

// SAD s is built as s / 256 on every sample plus s % 256 samples one higher.
void put_sad(TestPlane& plane, Position p, int sad) {
    plane.fill_block(p, static_cast<std::uint8_t>(kCurrentValue + sad / 256));
    for (int k = 0; k < sad % 256; ++k) ++plane.at(p.x + k % 16, p.y + k / 16);
}

TEST(CandidatePhase, ThresholdsAndOrder) {
    const CandidateCase cases[] = {
        {"zero vector below 256 ends at once", {255, 0, -1, -1, -1, -1, -1, 0}, 0},
        {"zero vector at 256 goes on", {256, 0, -1, -1, -1, -1, -1, -1}, 1},
        {"left neighbour below 256 ends before the mean", {768, 255, -1, -1, -1, -1, -1, 0}, 1},
        {"mean below 256 ends before the others", {768, 512, 0, -1, -1, -1, -1, 100}, 7},
        {"first minimum among equals", {768, 512, 300, 256, 256, 256, -1, 600}, 3},
        {"invalid candidates are never examined", {768, 512, -1, -1, -1, 300, -1, -1}, 5},
        {"best of all at 256 ends the search", {1024, 700, 256, 400, -1, -1, -1, 512}, 2},
    };
    const auto current = flat_current();
    for (const CandidateCase& c : cases) {
        TestPlane plane(96, 96, kCurrentValue + 9);
        CandidateList list;
        for (int k = 0; k < 8; ++k) {
            const auto i = static_cast<std::size_t>(k);
            list.position[i] = kSpots[i];
            // An invalid candidate sits on a perfect match: choosing it would show.
            put_sad(plane, kSpots[i], c.sad[i] < 0 ? 0 : c.sad[i]);
            list.valid[i] = c.sad[i] >= 0;
        }
        const auto e = static_cast<std::size_t>(c.expected);
        for (const int level : {1, 2}) {
            SCOPED_TRACE(c.name);
            const SearchResult r =
                full_sample_search(kKernels, level, plane.view(), current.data(), list, {0, 0}, {});
            // The cross keeps its results one sample inside the picture.
            const Position expected =
                level == 1 ? Position{std::max(kSpots[e].x, 1), std::max(kSpots[e].y, 1)}
                           : kSpots[e];
            EXPECT_EQ(r.position, expected) << "level " << level;
            EXPECT_EQ(r.sad, c.sad[e]) << "level " << level;
        }
    }
}

// Rows above y = 32 one grey level above the current block, rows below equal
// to it: the diamond, once it runs, walks down toward the equal rows.
TEST(DiamondSearch, RunsOnlyWhenTheBestCandidateIsAbove256) {
    const auto current = flat_current();
    for (const bool extra_sample : {false, true}) {
        TestPlane plane(64, 96, kCurrentValue);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 64; ++x) plane.at(x, y) = kCurrentValue + 1;
        }
        // One sample of the candidate block (and of no block below it) one level further off.
        if (extra_sample) plane.at(24, 16) = kCurrentValue + 2;
        CandidateList list;
        list.position[0] = {16, 16};
        list.valid[0] = true;

        const SearchResult r =
            diamond_search(kKernels, plane.view(), current.data(), list, {16, 16}, {});
        if (!extra_sample) {
            EXPECT_EQ(r.position, (Position{16, 16}));
            EXPECT_EQ(r.sad, 256);
        } else {
            // Large round: (15, 17) at 240, then (16, 18) at 224, which is below
            // 256 and ends the rounds; the small round then finds (16, 19).
            EXPECT_EQ(r.position, (Position{16, 19}));
            EXPECT_EQ(r.sad, 13 * 16);
        }
    }
}

// Rows above y = 34 one level above the current block, and one sample of
// the candidate's block one more: a round that lands on exactly 256 goes on
// with large rounds (only a cost below 256 ends them), here down to 240, and
// the small round then finds 224.
TEST(DiamondSearch, ARoundAtExactly256GoesOn) {
    TestPlane plane(64, 96, kCurrentValue);
    for (int y = 0; y < 34; ++y) {
        for (int x = 0; x < 64; ++x) plane.at(x, y) = kCurrentValue + 1;
    }
    plane.at(20, 16) = kCurrentValue + 2;
    const auto current = flat_current();
    CandidateList list;
    list.position[0] = {16, 16};
    list.valid[0] = true;
    const SearchResult r =
        diamond_search(kKernels, plane.view(), current.data(), list, {16, 16}, {});
    // Round one: (15, 17) at 256; round two: (15, 19) at 240; small round: (15, 20).
    EXPECT_EQ(r.position, (Position{15, 20}));
    EXPECT_EQ(r.sad, 224);
    EXPECT_EQ(r.sad, flat_sad(plane, {15, 20}, kCurrentValue));
}

// A horizontal ramp that keeps pulling the diamond left.
TEST(DiamondSearch, StopsWithinThreeSamplesBeyondTheRange) {
    TestPlane plane(96, 48, 0);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 96; ++x) plane.at(x, y) = static_cast<std::uint8_t>(x);
    }
    std::array<std::uint8_t, 256> current{};
    CandidateList list;
    list.position[0] = {40, 16};
    list.valid[0] = true;
    const SearchResult r =
        diamond_search(kKernels, plane.view(), current.data(), list, {40, 16}, {4, 4});
    // Rounds to 38, 36 and 34, which is beyond 4; the small round adds one more.
    EXPECT_EQ(r.position, (Position{33, 16}));
    EXPECT_EQ(r.sad, flat_sad(plane, {33, 16}, 0));
}

// A ramp that pulls the diamond one way; each direction is held to its own
// limit of the range, whatever the other allows.
TEST(DiamondSearch, EachDirectionStopsAtItsOwnRange) {
    struct Case {
        const char* name;
        bool vertical;  // the ramp falls upward, else to the left
        SearchRange range;
        Position expected;
    };
    // From (40, 40): rounds of two samples until the offset exceeds the
    // range, then one more sample in the small round.
    const Case cases[] = {
        {"left, narrow x, wide y", false, {4, 40}, {33, 40}},
        {"left, wide x", false, {10, 2}, {27, 40}},
        {"up, narrow y, wide x", true, {40, 4}, {40, 33}},
        {"up, wide y", true, {2, 10}, {40, 27}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlane plane(96, 96, 0);
        for (int y = 0; y < 96; ++y) {
            for (int x = 0; x < 96; ++x)
                plane.at(x, y) = static_cast<std::uint8_t>(c.vertical ? y : x);
        }
        std::array<std::uint8_t, 256> current{};
        CandidateList list;
        list.position[0] = {40, 40};
        list.valid[0] = true;
        const SearchResult r =
            diamond_search(kKernels, plane.view(), current.data(), list, {40, 40}, c.range);
        EXPECT_EQ(r.position, c.expected);
        EXPECT_EQ(r.sad, flat_sad(plane, c.expected, 0));
    }
}

// A ramp falling upward and, less steeply, to the left.
TestPlane up_left_ramp() {
    TestPlane plane(48, 40, 0);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 48; ++x) plane.at(x, y) = static_cast<std::uint8_t>(4 * y + 2 * x);
    }
    return plane;
}

TEST(CrossSearch, EdgeStepGoesSidewaysAndIsNotClamped) {
    TestPlane plane = up_left_ramp();
    std::array<std::uint8_t, 256> current{};
    CandidateList list;
    list.position[0] = {20, 1};
    list.valid[0] = true;
    // Up to (20, 0): no room above, so one step to the cheaper side, left.
    const SearchResult r = cross_search(kKernels, plane.view(), current.data(), list, {20, 1}, {});
    EXPECT_EQ(r.position, (Position{19, 0}));
    EXPECT_EQ(r.sad, flat_sad(plane, {19, 0}, 0));
}

// At each edge of the picture the cross stops where a half-sample step
// still fits (one sample inside the last full-sample position on the right
// and bottom, sample 1 on the left and top), then takes one step sideways to
// the cheaper side. The ramps fall four levels a sample toward the edge and
// two toward the side.
TEST(CrossSearch, EveryEdgeEndsWithOneStepSideways) {
    struct Case {
        const char* name;
        int toward_x;  // fall per sample toward +x (negative: toward -x)
        int toward_y;
        Position start;
        Position expected;
    };
    // 40 x 36: positions up to x 23 and y 19 leave room for half samples.
    const Case cases[] = {
        {"right, then down", 4, 2, {20, 10}, {23, 11}},
        {"down, then right", 2, 4, {10, 15}, {11, 19}},
        {"left, then down", -4, 2, {5, 10}, {1, 11}},
        {"up, then right", 2, -4, {10, 5}, {11, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlane plane(40, 36, 0);
        for (int y = 0; y < 36; ++y) {
            for (int x = 0; x < 40; ++x) {
                const int along_x = c.toward_x > 0 ? 39 - x : x;
                const int along_y = c.toward_y > 0 ? 35 - y : y;
                plane.at(x, y) = static_cast<std::uint8_t>(std::abs(c.toward_x) * along_x +
                                                           std::abs(c.toward_y) * along_y);
            }
        }
        std::array<std::uint8_t, 256> current{};
        CandidateList list;
        list.position[0] = c.start;
        list.valid[0] = true;
        const SearchResult r =
            cross_search(kKernels, plane.view(), current.data(), list, c.start, {});
        EXPECT_EQ(r.position, c.expected);
        EXPECT_EQ(r.sad, flat_sad(plane, c.expected, 0));
    }
}

TEST(CrossSearch, DescendsToTheMatchOnSmoothContent) {
    // The current block is the reference's block at (30, 20); the walk starts
    // three samples off in both directions and ends on the exact match.
    const std::vector<std::uint8_t> smooth = motion_test::smooth_luma(64, 48, 0.0, 0.0);
    TestPlane plane(64, 48, 0);
    plane.samples = smooth;
    std::array<std::uint8_t, 256> current{};
    for (int j = 0; j < 16; ++j) {
        for (int i = 0; i < 16; ++i) {
            current[static_cast<std::size_t>(16 * j + i)] = plane.at(30 + i, 20 + j);
        }
    }
    for (const Position start : {Position{27, 17}, Position{33, 23}, Position{34, 16}}) {
        CandidateList list;
        list.position[0] = start;
        list.valid[0] = true;
        const SearchResult r =
            cross_search(kKernels, plane.view(), current.data(), list, start, {});
        EXPECT_EQ(r.position, (Position{30, 20})) << start.x << "," << start.y;
        EXPECT_EQ(r.sad, 0);
    }
}

}  // namespace
}  // namespace vomex
