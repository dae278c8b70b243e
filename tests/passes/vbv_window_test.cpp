// The VBV window against a model of its own: for any run of pictures, the
// window is the last two reference pictures and, when the newest picture is a
// B-picture, that one; it overflows when it holds more than the buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "passes/vbv_model.h"

namespace vomex {
namespace {

struct Coded {
    PictureType type;
    std::int32_t bits;
};

// The window after pictures[0 ... n - 1], from the pictures themselves.
std::int64_t window_after(const std::vector<Coded>& pictures) {
    std::int64_t sum = 0;
    int anchors = 0;
    for (auto it = pictures.rbegin(); it != pictures.rend() && anchors < 2; ++it) {
        if (it->type != PictureType::B) {
            sum += it->bits;
            ++anchors;
        } else if (it == pictures.rbegin()) {
            sum += it->bits;  // only the B-picture just coded counts
        }
    }
    return sum;
}

TEST(VbvWindow, OverflowsExactlyWhenTheLastAnchorsAndTheNewestBExceedTheBuffer) {
    std::mt19937 random(35);
    // Sizes around a third of the buffer, so that the window lands on both
    // sides of it, the exact size included.
    const std::int32_t third = static_cast<std::int32_t>(kVbvBufferBits / 3);
    std::uniform_int_distribution<std::int32_t> offset(-4, 4);
    std::uniform_int_distribution<int> kind(0, 5);
    int overflows = 0;
    int fits = 0;
    for (int run = 0; run < 200; ++run) {
        VbvModel model;
        std::vector<Coded> pictures;
        for (int n = 0; n < 30; ++n) {
            const int k = kind(random);
            const PictureType type = n == 0 || k == 0 ? PictureType::I
                                     : k < 3          ? PictureType::P
                                                      : PictureType::B;
            const std::int32_t bits = third + offset(random) + (k == 5 ? third / 2 : 0);
            pictures.push_back({type, bits});
            const std::int32_t found_before = model.found;
            const bool over = check_vbv_picture(model, bits, type);
            const std::int64_t expected = window_after(pictures);
            ASSERT_EQ(model.window, expected) << "run " << run << " picture " << n;
            ASSERT_EQ(over, expected > kVbvBufferBits) << "run " << run << " picture " << n;
            ASSERT_EQ(model.found, found_before + (over ? 1 : 0));
            (over ? overflows : fits) += 1;
        }
    }
    EXPECT_GT(overflows, 100);
    EXPECT_GT(fits, 100);
}

}  // namespace
}  // namespace vomex
