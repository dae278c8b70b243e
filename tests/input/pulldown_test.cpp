#include "input/pulldown.h"

#include <gtest/gtest.h>

#include <vector>

namespace vomex {
namespace {

using Frames = std::vector<FieldSources>;

// A TFF+RFF, B BFF, C BFF+RFF, D TFF: four film pictures as ten fields.
const std::vector<PictureFields> kThreeTwo = {
    {true, true}, {false, false}, {false, true}, {true, false}};

std::vector<PictureFields> repeated(const std::vector<PictureFields>& pattern, int times) {
    std::vector<PictureFields> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), pattern.begin(), pattern.end());
    return out;
}

TEST(HonourPulldown, ThreeTwoPatternGivesTheDisplaysFrames) {
    // Fields tA bA tA bB tB bC tC bC tD bD, then the same for E ... H.
    const Frames expected = {{0, 0}, {0, 1}, {1, 2}, {2, 2}, {3, 3},
                             {4, 4}, {4, 5}, {5, 6}, {6, 6}, {7, 7}};
    EXPECT_EQ(honour_pulldown(repeated(kThreeTwo, 2)), expected);
}

TEST(HonourPulldown, FieldOrderSurprisesAreRecoveredAsRepeatfieldsDoes) {
    struct Case {
        const char* name;
        std::vector<PictureFields> pictures;
        Frames frames;
    };
    const Case cases[] = {
        // A top field left waiting is dropped when the next picture starts
        // with a top field again.
        {"top after a repeated top", {{true, true}, {true, false}}, {{0, 0}, {1, 1}}},
        // A bottom-first picture where a frame should start pairs with the
        // top field last set aside, even an old one.
        {"bottom after a completed frame",
         {{false, false}, {false, true}, {false, false}},
         {{0, 0}, {0, 1}, {1, 1}, {0, 2}}},
        // The first picture is bottom first: it is shown whole, then repeated.
        {"starts bottom first and repeated",
         {{false, true}, {true, false}},
         {{0, 0}, {0, 0}, {1, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(honour_pulldown(c.pictures), c.frames) << c.name;
}

TEST(HonourPulldown, WithoutRepeatedFieldsEveryPictureIsAFrameAsCoded) {
    // Bottom-first and progressive material keeps its own field pairing.
    const std::vector<PictureFields> bottom_first(5, {false, false});
    EXPECT_EQ(honour_pulldown(bottom_first), one_frame_per_picture(5));
    EXPECT_TRUE(honour_pulldown(std::vector<PictureFields>{}).empty());
}

TEST(ForceFilm, RestoresThreeTwoFilmPictureForPicture) {
    const auto pictures = repeated(kThreeTwo, 3);
    EXPECT_EQ(force_film(pictures), one_frame_per_picture(12));
}

TEST(ForceFilm, DropsOneFrameInFiveOfVideoWithoutPulldown) {
    // 20 fields give 8 frames, each the picture showing field (10k + 5) / 4.
    const std::vector<PictureFields> video(10, {true, false});
    const Frames expected = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {8, 8}, {9, 9}};
    EXPECT_EQ(force_film(video), expected);
    EXPECT_EQ(force_film(std::vector<PictureFields>(2, {true, false})).size(), 1u);
}

}  // namespace
}  // namespace vomex
