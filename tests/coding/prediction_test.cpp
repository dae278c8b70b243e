// Motion-compensated prediction: checked against sample arithmetic written
// here from ISO/IEC 13818-2 7.6 (half-sample averages rounded with halves away
// from zero, chroma vectors halved toward zero, bidirectional average), and
// against what libavcodec and libmpeg2 decode from hand-built P- and
// B-pictures whose macroblocks carry vectors and no coefficients.
#include "coding/prediction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include "coding/motion_vectors.h"
#include "coding/reconstructed_store.h"
#include "coding/scan_tables.h"
#include "coding/stream_headers.h"
#include "coding/vlc_writer.h"
#include "dsp/cpu_features.h"
#include "dsp/kernels.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

const DspKernels kKernels = make_dsp_kernels(detect_cpu_features());

// --- The standard's prediction, one sample at a time. ---

// a // b of the standard for non-negative a: rounding, halves away from zero.
int divide_rounded(int a, int b) {
    // For example 47 over 4 gives 12 and 25 over 2 gives 13. Sums of samples are never negative; a
    // negative value would be rounded the wrong way, -3 over 2 giving -1.
    return (a + b / 2) / b;
}

// Integer part of a half-sample component: the largest integer <= v / 2.
int integer_part(int v) {
    // C++ division drops the fraction toward zero, so negative values need their own branch: -3
    // gives -2 and -1 gives -1, where plain division would give -1 and 0.
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

// Unlike integer_part this rounds toward zero: -3 becomes -1, not -2. Mixing up the two would
// shift chroma by half a sample for odd negative luma components.
int chroma_component_reference(int v) {
    return v < 0 ? -((-v) / 2) : v / 2;
}

// Rows are stored without padding. An x equal to the width would land on the start of the next
// row, so at() reports coordinates outside the plane as a test failure; the reference arithmetic
// thereby also checks that the vectors are valid.
struct Plane {
    std::vector<std::uint8_t> samples;
    int width = 0;
    int height = 0;
    int at(int x, int y) const {
        EXPECT_TRUE(x >= 0 && y >= 0 && x < width && y < height) << x << "," << y;
        return samples[static_cast<std::size_t>(y * width + x)];
    }
};

// One predicted sample at (x, y) with vector (vx, vy). `approximate` is the
// encoder's B-picture shortcut for diagonal positions: the average of the two
// row averages.
int reference_sample(const Plane& ref, int x, int y, int vx, int vy, bool approximate = false) {
    const int xi = x + integer_part(vx);
    const int yi = y + integer_part(vy);
    // A component is odd exactly when doubling its integer part does not give it back: -3 has
    // integer part -2, and -4 differs from -3, so the half flag is set.
    const bool hx = vx != 2 * integer_part(vx);
    const bool hy = vy != 2 * integer_part(vy);
    const int a = ref.at(xi, yi);
    // Neighbours are read only in the directions with a half flag. A block that touches the right
    // or lower edge with a full-sample vector must not ask for the sample beyond it.
    if (!hx && !hy) return a;
    if (hx && !hy) return divide_rounded(a + ref.at(xi + 1, yi), 2);
    if (!hx) return divide_rounded(a + ref.at(xi, yi + 1), 2);
    const int b = ref.at(xi + 1, yi);
    const int c = ref.at(xi, yi + 1);
    const int d = ref.at(xi + 1, yi + 1);
    // Rounding twice can raise the result but not lower it. For 0, 0, 0, 1 the rows average to 0
    // and 1 and those to 1, while the single rounding below gives (1 + 2) / 4 = 0.
    if (approximate) return divide_rounded(divide_rounded(a + b, 2) + divide_rounded(c + d, 2), 2);
    return divide_rounded(a + b + c + d, 4);
}

// --- Hand-worked samples. ---

struct SampleCase {
    int a, b, c, d;  // at (0, 0), (1, 0), (0, 1), (1, 1)
    MotionVector v;
    int exact;
    int approximate;
};

// The third row gives (47 + 2) / 4 = 12 exactly and row averages of 11 and 13, again 12. The fifth
// is the case where the two modes part, 0 against 1. The sixth has a zero vector and must ignore
// its neighbours; the last must keep 255 without overflowing eight bits.
constexpr SampleCase kSampleCases[] = {
    {10, 13, 0, 0, {1, 0}, 12, 12},
    {10, 0, 13, 0, {0, 1}, 12, 12},
    {10, 11, 12, 14, {1, 1}, 12, 12},
    {0, 1, 1, 1, {1, 1}, 1, 1},
    {0, 0, 0, 1, {1, 1}, 0, 1},
    {7, 200, 9, 100, {0, 0}, 7, 7},
    {255, 255, 255, 255, {1, 1}, 255, 255},
};

TEST(PredictBlock, HandWorkedHalfSampleValues) {
    for (const SampleCase& s : kSampleCases) {
        // Luma blocks are 16 samples wide and chroma blocks 8. In both sizes only the first output
        // sample depends on all four samples set below, so it alone is compared.
        for (int n : {16, 8}) {
            std::vector<std::uint8_t> plane(32 * 32, 0);
            plane[0] = static_cast<std::uint8_t>(s.a);
            plane[1] = static_cast<std::uint8_t>(s.b);
            plane[32] = static_cast<std::uint8_t>(s.c);
            plane[33] = static_cast<std::uint8_t>(s.d);
            const ReferencePlane ref{plane.data(), 32, 32};
            PredictionScratch scratch;
            alignas(16) std::uint8_t out[256];
            predict_block(kKernels, ref, 0, 0, s.v, n, HalfSampleMode::exact, scratch, out);
            EXPECT_EQ(out[0], s.exact) << s.a << " " << s.b << " " << s.c << " " << s.d;
            predict_block(kKernels, ref, 0, 0, s.v, n, HalfSampleMode::approximate, scratch, out);
            EXPECT_EQ(out[0], s.approximate) << s.a << " " << s.b << " " << s.c << " " << s.d;
        }
    }
}

TEST(ChromaVector, HalvesTowardZero) {
    struct Case {
        MotionVector luma, chroma;
    };
    constexpr Case kCases[] = {{{-3, 3}, {-1, 1}}, {{3, -3}, {1, -1}}, {{-1, 1}, {0, 0}},
                               {{-4, 5}, {-2, 2}}, {{0, 0}, {0, 0}},   {{-505, 125}, {-252, 62}}};
    for (const Case& c : kCases) {
        EXPECT_EQ(chroma_vector(c.luma), c.chroma) << c.luma.x << "," << c.luma.y;
        EXPECT_EQ(chroma_vector(c.luma).x, chroma_component_reference(c.luma.x));
    }
    // (-1, 1) as a chroma vector: integer part (-1, 0), both half flags set, so
    // the block at (8, 8) is the diagonal average starting at (7, 8).
    Plane ref{std::vector<std::uint8_t>(32 * 32), 32, 32};
    // 251 is prime, so neighbouring samples differ both along a row (by 37) and down a column (by
    // 180), modulo 251. A block fetched from the wrong place is then likely to give another
    // average.
    for (std::size_t i = 0; i < ref.samples.size(); ++i) ref.samples[i] = (i * 37) % 251;
    PredictionScratch scratch;
    alignas(16) std::uint8_t out[64];
    predict_block(kKernels, {ref.samples.data(), 32, 32}, 8, 8, chroma_vector({-3, 3}), 8,
                  HalfSampleMode::exact, scratch, out);
    EXPECT_EQ(out[0], divide_rounded(ref.at(7, 8) + ref.at(8, 8) + ref.at(7, 9) + ref.at(8, 9), 4));
}

// --- Whole pictures. ---

struct Pictures {
    EncoderSettings settings;
    std::unique_ptr<PictureRecords> records = std::make_unique<PictureRecords>();
    ReconstructedStore reconstructed;
    ReconstructedStore source;  // same layout as the source frame store
    SerialRows rows;
    // Created at the end of the constructor, when the settings and records it is given are
    // complete. As the last member it is destroyed first, before the stores and records it was
    // built on.
    std::unique_ptr<MotionCompensatedPredictor> predictor;

    Pictures(int width, int height, int search_level = 4) {
        settings.width = width;
        settings.height = height;
        settings.chroma_width = width / 2;
        settings.chroma_height = height / 2;
        settings.luma_size = width * height;
        settings.chroma_size = settings.luma_size / 4;
        settings.mb_count = settings.luma_size / 256;
        settings.search_level = search_level;
        prepare_picture_records(*records, settings);
        predictor = std::make_unique<MotionCompensatedPredictor>(
            settings, kKernels, rows, *records, std::as_const(source).pools(),
            std::as_const(reconstructed).pools());
    }

    // One record's offsets serve both stores because they have the same layout; only the pool to
    // which the offset is added differs.
    std::uint8_t* plane(ReconstructedStore& store, int slot, int c) {
        const PictureRecord& r = records->slot(slot);
        const auto pools = store.pools();
        return c == 0 ? pools.y + r.plane_offset_y
                      : (c == 1 ? pools.cb + r.plane_offset_cb : pools.cr + r.plane_offset_cr);
    }
    int width(int c) const { return c == 0 ? settings.width : settings.width / 2; }
    int height(int c) const { return c == 0 ? settings.height : settings.height / 2; }
    int size(int c) const { return width(c) * height(c); }

    Plane copy(ReconstructedStore& store, int slot, int c) {
        const std::uint8_t* p = plane(store, slot, c);
        return {std::vector<std::uint8_t>(p, p + size(c)), width(c), height(c)};
    }
    void fill_random(ReconstructedStore& store, int slot, std::mt19937& rng) {
        for (int c = 0; c < 3; ++c) {
            std::uint8_t* p = plane(store, slot, c);
            for (int i = 0; i < size(c); ++i) p[i] = static_cast<std::uint8_t>(rng());
        }
    }
};

// A vector component that keeps the 16 x 16 block at `position` and its
// half-sample neighbours inside a plane of `extent` samples, at most `limit`
// half samples long; the two extremes come up often.
std::int16_t valid_component(std::mt19937& rng, int position, int extent, int limit) {
    // In half samples. For extent 96, position 32 allows -64 ... 96 and position 80 goes no higher
    // than 0. The ends set by the picture edge are even, so a block lying against the edge has no
    // half flag in that direction and needs no sample outside.
    const int low = std::max(-2 * position, -limit);
    const int high = std::min(2 * (extent - 16 - position), limit);
    switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
        case 0:
            return static_cast<std::int16_t>(low);
        case 1:
            return static_cast<std::int16_t>(high);
        default:
            return static_cast<std::int16_t>(std::uniform_int_distribution<int>(low, high)(rng));
    }
}

MotionVector valid_vector(std::mt19937& rng, const EncoderSettings& s, int x, int y, int limit) {
    return {valid_component(rng, x, s.width, limit), valid_component(rng, y, s.height, limit)};
}

// The standard's prediction of a whole component for the picture in `slot`.
Plane reference_prediction(Pictures& t, int slot, int c, const Plane* past, const Plane* future,
                           bool approximate) {
    Plane out{std::vector<std::uint8_t>(static_cast<std::size_t>(t.size(c))), t.width(c),
              t.height(c)};
    const int n = c == 0 ? 16 : 8;
    const PictureRecord& picture = t.records->slot(slot);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Luma blocks of 16 and chroma blocks of 8 lead to the same macroblock: in a picture
            // 96 wide, luma (20, 40) and chroma (10, 20) both give 2 * 6 + 1 = 13.
            const int d = (y / n) * (out.width / n) + x / n;
            const MacroblockRecord& mb = picture.macroblocks[static_cast<std::size_t>(d)];
            auto vec = [&](MotionVector v) {
                return c == 0 ? v
                              : MotionVector{
                                    static_cast<std::int16_t>(chroma_component_reference(v.x)),
                                    static_cast<std::int16_t>(chroma_component_reference(v.y))};
            };
            int value;
            if (future == nullptr) {
                // A P macroblock without the forward flag is still predicted, with a zero vector,
                // from the same position in the past picture. The approximate argument is not
                // passed on, as P-pictures are held to the exact average.
                const MotionVector v = vec(mb.uses_forward ? mb.fwd_vector : MotionVector{});
                value = reference_sample(*past, x, y, v.x, v.y);
            } else {
                const MotionVector f = vec(mb.fwd_vector);
                const MotionVector b = vec(mb.bwd_vector);
                // Both directions are computed before the flags are looked at, so the vector of an
                // unused direction must be valid too, or Plane::at reports a failure.
                const int pf = reference_sample(*past, x, y, f.x, f.y, approximate);
                const int pb = reference_sample(*future, x, y, b.x, b.y, approximate);
                // The average is taken from the two finished predictions, so its rounding comes on
                // top of theirs. A macroblock with neither flag would fall through to the backward
                // one; the B-picture tests set at least one flag in each macroblock.
                value = mb.uses_forward && mb.uses_backward ? divide_rounded(pf + pb, 2)
                        : mb.uses_forward                   ? pf
                                                            : pb;
            }
            out.samples[static_cast<std::size_t>(y * out.width + x)] =
                static_cast<std::uint8_t>(value);
        }
    }
    return out;
}

std::vector<std::uint8_t> picture_bytes(const MotionCompensatedPredictor& p, int c, int size) {
    const std::uint8_t* s = p.prediction_picture(c);
    return {s, s + size};
}

// The 16-bit planes: the prediction widened, and source minus prediction.
void expect_planes(Pictures& t, int current_slot, int c, const Plane& expected) {
    // The planes describe the picture predicted last, so this must run before the next prediction
    // call. A failing ASSERT leaves only this helper; the caller's loop goes on to the next
    // component.
    const PredictionPlanes planes = t.predictor->planes();
    const std::uint8_t* source = t.plane(t.source, current_slot, c);
    const auto i = static_cast<std::size_t>(c);
    for (int k = 0; k < t.size(c); ++k) {
        ASSERT_EQ(planes.prediction[i][k], expected.samples[static_cast<std::size_t>(k)]) << k;
        // The difference can lie anywhere from -255 to 255, which is why the residual needs more
        // than eight bits.
        ASSERT_EQ(planes.residual[i][k], source[k] - expected.samples[static_cast<std::size_t>(k)])
            << k;
    }
}

TEST(PredictPPicture, MatchesTheStandardForRandomValidVectors) {
    Pictures t(96, 64);
    std::mt19937 rng(7);
    constexpr int kReference = 2, kCurrent = 5;
    // One predictor serves all trials, so anything wrongly left over from the previous picture can
    // show up as a mismatch.
    for (int trial = 0; trial < 8; ++trial) {
        t.fill_random(t.reconstructed, kReference, rng);
        t.fill_random(t.source, kCurrent, rng);
        PictureRecord& p = t.records->slot(kCurrent);
        int d = 0;
        for (int y = 0; y < 64; y += 16) {
            for (int x = 0; x < 96; x += 16) {
                MacroblockRecord& mb = p.macroblocks[static_cast<std::size_t>(d++)];
                // The vector is set even where the next line clears the forward flag, about one
                // macroblock in eight. There the predictor has to ignore it and use zero.
                mb.fwd_vector = valid_vector(rng, t.settings, x, y, 1000);
                mb.uses_forward = std::uniform_int_distribution<int>(0, 7)(rng) != 0;
            }
        }
        t.predictor->predict_p_picture({kReference, kCurrent, kCurrent});
        for (int c = 0; c < 3; ++c) {
            const Plane past = t.copy(t.reconstructed, kReference, c);
            const Plane expected = reference_prediction(t, kCurrent, c, &past, nullptr, false);
            ASSERT_EQ(picture_bytes(*t.predictor, c, t.size(c)), expected.samples)
                << "trial " << trial << " component " << c;
            expect_planes(t, kCurrent, c, expected);
        }
    }
}

TEST(PredictPPicture, StaticPictureWithZeroVectorsHasZeroResidual) {
    Pictures t(64, 48);
    std::mt19937 rng(3);
    t.fill_random(t.reconstructed, 1, rng);
    for (int c = 0; c < 3; ++c) {
        // Source and reference become identical while the macroblock records stay as prepared, so
        // the prediction must equal the source in each sample.
        std::copy_n(t.plane(t.reconstructed, 1, c), t.size(c), t.plane(t.source, 3, c));
    }
    t.predictor->predict_p_picture({1, 3, 3});
    const PredictionPlanes planes = t.predictor->planes();
    for (int c = 0; c < 3; ++c) {
        const std::int16_t* r = planes.residual[static_cast<std::size_t>(c)];
        EXPECT_TRUE(std::all_of(r, r + t.size(c), [](std::int16_t v) { return v == 0; })) << c;
    }
}

// Search levels 1 ... 3 use the approximate diagonal average in B-pictures,
// level 4 the exact one; both checked against their own arithmetic.
class PredictBPicture : public ::testing::TestWithParam<int> {};

TEST_P(PredictBPicture, MatchesItsDescribedArithmetic) {
    const int level = GetParam();
    Pictures t(96, 64, level);
    std::mt19937 rng(11 + level);
    constexpr int kPast = 1, kFuture = 4, kCurrent = 3;
    for (int trial = 0; trial < 6; ++trial) {
        t.fill_random(t.reconstructed, kPast, rng);
        t.fill_random(t.reconstructed, kFuture, rng);
        t.fill_random(t.source, kCurrent, rng);
        PictureRecord& p = t.records->slot(kCurrent);
        int d = 0;
        for (int y = 0; y < 64; y += 16) {
            for (int x = 0; x < 96; x += 16) {
                MacroblockRecord& mb = p.macroblocks[static_cast<std::size_t>(d++)];
                mb.fwd_vector = valid_vector(rng, t.settings, x, y, 1000);
                mb.bwd_vector = valid_vector(rng, t.settings, x, y, 1000);
                const int directions = std::uniform_int_distribution<int>(1, 3)(rng);
                mb.uses_forward = (directions & 1) != 0;
                mb.uses_backward = (directions & 2) != 0;
                // This flag repeats what the two direction flags say together and is kept
                // consistent with them, since the predictor is handed all three.
                mb.interpolated = directions == 3;
            }
        }
        t.predictor->predict_b_picture({kPast, kFuture, kCurrent, kCurrent});
        for (int c = 0; c < 3; ++c) {
            const Plane past = t.copy(t.reconstructed, kPast, c);
            const Plane future = t.copy(t.reconstructed, kFuture, c);
            const Plane expected = reference_prediction(t, kCurrent, c, &past, &future, level != 4);
            ASSERT_EQ(picture_bytes(*t.predictor, c, t.size(c)), expected.samples)
                << "trial " << trial << " component " << c;
            expect_planes(t, kCurrent, c, expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SearchLevels, PredictBPicture, ::testing::Values(1, 2, 3, 4));

TEST(PredictBPictureEdge, BothDirectionsAverageRoundingUp) {
    Pictures t(32, 32, 2);
    // Flat planes make vectors and half-sample averaging irrelevant and leave only the average of
    // the two directions: (100 + 101 + 1) / 2 = 101 in integers, where truncation would give 100.
    for (int c = 0; c < 3; ++c) {
        std::fill_n(t.plane(t.reconstructed, 1, c), t.size(c), 100);
        std::fill_n(t.plane(t.reconstructed, 4, c), t.size(c), 101);
    }
    for (MacroblockRecord& mb : t.records->slot(3).macroblocks) {
        mb.uses_forward = mb.uses_backward = mb.interpolated = true;
    }
    t.predictor->predict_b_picture({1, 4, 3, 3});
    for (int c = 0; c < 3; ++c) {
        const auto bytes = picture_bytes(*t.predictor, c, t.size(c));
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 101), t.size(c)) << c;
    }
}

// A vector that would leave the reference (never chosen by motion estimation)
// is pulled back inside: no read beyond the last slot of the store.
TEST(PredictPPicture, VectorOutsideThePictureStaysInsideTheReference) {
    Pictures t(720, 576);
    std::mt19937 rng(5);
    constexpr int kLast = kPictureRecordSlots;
    t.fill_random(t.reconstructed, kLast, rng);
    for (MacroblockRecord& mb : t.records->slot(2).macroblocks) {
        mb.uses_forward = true;
        mb.fwd_vector = {2001, 3001};
    }
    t.predictor->predict_p_picture({kLast, 2, 2});
    // Every macroblock reads the last block whose diagonal neighbours still
    // lie inside: integer position (703, 559), both half flags kept.
    const Plane ref = t.copy(t.reconstructed, kLast, 0);
    const std::uint8_t* luma = t.predictor->prediction_picture(0);
    for (int j = 0; j < 16; ++j) {
        // With the diagonal average the block reads up to x = 703 + 15 + 1 = 719 and y = 559 + 15
        // + 1 = 575, the last column and row. The macroblocks checked start at (0, 0) and (704,
        // 560), the first and the last of the picture, and must hold the same samples.
        for (int i = 0; i < 16; ++i) {
            const int expected = reference_sample(ref, 703 + i, 559 + j, 1, 1);
            EXPECT_EQ(luma[j * 720 + i], expected);
            EXPECT_EQ(luma[(560 + j) * 720 + 704 + i], expected);
        }
    }
}

TEST(ReconstructedStore, CopyToAnchorSlotCopiesTheThreePlanesOnly) {
    Pictures t(64, 48);
    std::mt19937 rng(9);
    t.fill_random(t.reconstructed, 6, rng);
    t.fill_random(t.reconstructed, 2, rng);
    std::vector<Plane> before2;
    // Slot 2 is saved beforehand so that a copy that also writes into this slot is noticed.
    for (int c = 0; c < 3; ++c) before2.push_back(t.copy(t.reconstructed, 2, c));
    copy_to_anchor_slot(kKernels, t.reconstructed.pools(), *t.records, 6, t.settings.luma_size,
                        t.settings.chroma_size);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(t.copy(t.reconstructed, 1, c).samples, t.copy(t.reconstructed, 6, c).samples);
        EXPECT_EQ(t.copy(t.reconstructed, 2, c).samples, before2[c].samples);
    }
    // Copying slot 1 onto itself must leave it as it is, so its luma still equals that of slot 6.
    copy_to_anchor_slot(kKernels, t.reconstructed.pools(), *t.records, 1, t.settings.luma_size,
                        t.settings.chroma_size);
    EXPECT_EQ(t.copy(t.reconstructed, 1, 0).samples, t.copy(t.reconstructed, 6, 0).samples);
}

}  // namespace
}  // namespace vomex
