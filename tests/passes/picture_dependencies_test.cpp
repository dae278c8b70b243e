// What each picture of a group waits for when the team codes several at once:
// its references' reconstruction (none for the previous group's anchor, which
// is complete) and, for a B-picture coded right after another, that one's
// decisions (its vectors are candidates of the search). Every position named
// comes before the picture that names it.
#include "passes/picture_dependencies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vomex {
namespace {

struct Waits {
    std::array<int, 2> references;
    int follows;
};

void expect_waits(const GroupStructure& group, const std::vector<Waits>& expected) {
    ASSERT_EQ(static_cast<int>(expected.size()), group.n);
    const std::array<BatchPicture, kMaxGroupLength> batch = picture_dependencies(group);
    for (int k = 0; k < group.n; ++k) {
        SCOPED_TRACE("coding position " + std::to_string(k));
        const BatchPicture& got = batch[static_cast<std::size_t>(k)];
        const Waits& want = expected[static_cast<std::size_t>(k)];
        EXPECT_EQ(got.references, want.references);
        EXPECT_EQ(got.follows, want.follows);
        EXPECT_EQ(got.is_reference, group.coded(k).type != PictureType::B);
        for (const int earlier : {got.references[0], got.references[1], got.follows})
            EXPECT_LT(earlier, k);
    }
}

TEST(PictureDependencies, ReferencesAndTheBPictureCodedBefore) {
    // Closed IBBPBBP, coded I P B B P B B.
    expect_waits(build_group_structure(true, 2, 7), {{{-1, -1}, -1},
                                                     {{0, -1}, -1},
                                                     {{0, 1}, -1},
                                                     {{0, 1}, 2},
                                                     {{1, -1}, -1},
                                                     {{1, 4}, -1},
                                                     {{1, 4}, 5}});
    // Open BBIBPBP, coded I B B P B P B: the leading B-pictures predict from
    // the previous group's anchor as well, which waits for nothing.
    expect_waits(build_group_structure(false, 2, 7), {{{-1, -1}, -1},
                                                      {{-1, 0}, -1},
                                                      {{-1, 0}, 1},
                                                      {{0, -1}, -1},
                                                      {{0, 3}, -1},
                                                      {{3, -1}, -1},
                                                      {{3, 5}, -1}});
    // IPPP: a chain.
    expect_waits(build_group_structure(false, 0, 4),
                 {{{-1, -1}, -1}, {{0, -1}, -1}, {{1, -1}, -1}, {{2, -1}, -1}});
}

}  // namespace
}  // namespace vomex
