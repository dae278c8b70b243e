// -hq prices a P- or B-macroblock's type, vectors and pattern before it is
// coded; those estimates must be the bits the writers then put, for every
// kind of macroblock the picture coders send or skip.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "coding/macroblock_coding.h"
#include "coding/motion_vectors.h"
#include "coding/vlc_writer.h"

namespace vomex {
namespace {

struct SideBitsCase {
    const char* name;
    PictureType type;
    bool forward;
    bool backward;
    int cbp;
    bool skippable;
    // What the stream carries for it: the macroblock_type as the picture
    // coder sends it, or -1 when the macroblock is skipped (no bits at all).
    int sent_mb_type;
};

constexpr int kSkipped = -1;
constexpr int kFwd = kMbTypeForward;
constexpr int kBwd = kMbTypeBackward;
constexpr int kPat = kMbTypePattern;

const SideBitsCase kCases[] = {
    // P: a vector is never skipped; without one the zero vector is sent
    // when the macroblock may not be skipped.
    {"P vector and levels", PictureType::P, true, false, 5, false, kFwd | kPat},
    {"P vector, no levels", PictureType::P, true, false, 0, false, kFwd},
    {"P no vector, levels, skippable", PictureType::P, false, false, 33, true, kPat},
    {"P no vector, levels, row edge", PictureType::P, false, false, 63, false, kPat},
    {"P no vector, no levels, skippable", PictureType::P, false, false, 0, true, kSkipped},
    {"P no vector, no levels, row edge", PictureType::P, false, false, 0, false, kFwd},
    // B: skippable when it predicts like the macroblock before it.
    {"B forward, levels, skippable", PictureType::B, true, false, 12, true, kFwd | kPat},
    {"B forward, no levels, skippable", PictureType::B, true, false, 0, true, kSkipped},
    {"B forward, no levels", PictureType::B, true, false, 0, false, kFwd},
    {"B backward, levels", PictureType::B, false, true, 1, false, kBwd | kPat},
    {"B backward, levels, skippable", PictureType::B, false, true, 2, true, kBwd | kPat},
    {"B both, no levels", PictureType::B, true, true, 0, false, kFwd | kBwd},
    {"B both, no levels, skippable", PictureType::B, true, true, 0, true, kSkipped},
    {"B both, levels, skippable", PictureType::B, true, true, 60, true, kFwd | kBwd | kPat},
};

// The bits the writers put for the macroblock's type, vectors and pattern
// when it is sent as `sent_mb_type`.
int written_side_bits(const PictureRecord& picture, MacroblockRecord mb, int sent_mb_type,
                      VectorPredictors predictors) {
    if (sent_mb_type == kSkipped) return 0;
    BitBuffer bits(1024);
    mb.mb_type = static_cast<std::int16_t>(sent_mb_type);
    mb.uses_forward = (sent_mb_type & kMbTypeForward) != 0;
    mb.uses_backward = (sent_mb_type & kMbTypeBackward) != 0;
    put_mb_type(bits, picture.picture_type, sent_mb_type);
    if ((sent_mb_type & (kMbTypeForward | kMbTypeBackward)) != 0) {
        FirstError errors;
        put_mb_vectors(bits, nullptr, predictors, picture, mb, errors);
        EXPECT_FALSE(errors.raised());
    }
    if ((sent_mb_type & kMbTypePattern) != 0) put_cbp(bits, mb.cbp);
    return bits.gop_bits_total;
}

TEST(InterSideBits, EqualTheBitsTheWritersPut) {
    auto row = std::make_unique<RowCoding>();
    // Predictors left by an earlier macroblock of the row, so that the
    // vectors are coded as differences that are not zero.
    row->vector_predictors.pmv = {6, -4, -10, 2};
    for (const SideBitsCase& c : kCases) {
        SCOPED_TRACE(c.name);
        PictureRecord picture;
        picture.picture_type = c.type;
        picture.f_code = {{{2, 2}, {2, 2}}};
        MacroblockRecord mb;
        mb.uses_forward = c.forward;
        mb.uses_backward = c.backward;
        mb.interpolated = c.forward && c.backward;
        mb.fwd_vector = {13, -7};
        mb.bwd_vector = {-3, 9};
        mb.cbp = static_cast<std::int16_t>(c.cbp);
        const VectorPredictors before = row->vector_predictors;
        const int estimate = inter_side_bits(*row, picture, mb, c.cbp, c.skippable);
        EXPECT_EQ(estimate, written_side_bits(picture, mb, c.sent_mb_type, before));
        EXPECT_EQ(row->vector_predictors.pmv, before.pmv) << "the estimate moved the predictors";
    }
}

}  // namespace
}  // namespace vomex
