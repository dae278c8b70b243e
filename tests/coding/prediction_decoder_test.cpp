// Prediction against real decoders: a hand-built stream of one textured
// I-picture, one P-picture and one B-picture whose macroblocks all carry
// vectors and no coefficients, so libavcodec and libmpeg2 output their
// prediction unchanged. The predictor, given the decoded I- and P-pictures as
// references, must reproduce the decoded P-picture and, at search level 4,
// the decoded B-picture exactly; at the other levels the B-picture's drift
// from the decoders is measured. The vectors go through put_mb_vectors, so the
// decoders also check the vector coding.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include "coding/motion_vectors.h"
#include "coding/prediction.h"
#include "coding/reconstructed_store.h"
#include "coding/scan_tables.h"
#include "coding/stream_headers.h"
#include "coding/vlc_writer.h"
#include "dsp/cpu_features.h"
#include "dsp/kernels.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

// The job's kernel table on this processor, for the bit writers and counters.
const DspKernels kKernels = make_dsp_kernels(detect_cpu_features());

// Both sides are multiples of 16, so the picture is 8 by 6 whole macroblocks and the loops below
// need no handling of partial ones.
constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr int kFCode = 3;         // vectors of -64 ... 63 half samples
constexpr int kVectorLimit = 40;  // keeps every vector inside that range
constexpr int kSliceQuant = 4;
// The slots follow display order, while the stream is written in the order I, P, B because the
// B-picture needs both others decoded first.
constexpr int kSlotI = 2, kSlotB = 3, kSlotP = 4;  // display positions 0, 1, 2

// Turns an error reported while vectors are being written into a test failure, without stopping
// the test.
class FailOnError : public ErrorReporter {
  public:
    void internal_error(std::string_view text) override { ADD_FAILURE() << text; }
};

// Only the search level varies between runs. The sizes follow from the picture: 12288 luma
// samples, 3072 in each chroma plane (half the width and half the height) and 48 macroblocks.
EncoderSettings stream_settings(int search_level) {
    EncoderSettings s;
    s.width = kWidth;
    s.height = kHeight;
    s.chroma_width = kWidth / 2;
    s.chroma_height = kHeight / 2;
    s.luma_size = kWidth * kHeight;
    s.chroma_size = s.luma_size / 4;
    s.mb_count = s.luma_size / 256;
    s.aspect_ratio_code = 2;
    s.frame_rate_num = 25;
    s.frame_rate_den = 1;
    s.frame_rate = 25.0;
    s.frame_rate_code = 3;
    s.max_bitrate = 8'000'000;
    s.search_level = search_level;
    return s;
}

// A vector component keeping the block and its half-sample neighbours inside.
std::int16_t valid_component(std::mt19937& rng, int position, int extent) {
    // Vectors are in half samples and positions in whole ones, hence the factor 2. At x = 16 of
    // 128 the range is -32 to 39; at x = 112 it is -40 to 0. The upper bound from the picture edge
    // is even, so an odd vector stays at least one below it and the extra sample it averages still
    // lies inside. Zero is in the range at every macroblock position, so low never exceeds high,
    // as the distribution requires.
    const int low = std::max(-2 * position, -kVectorLimit);
    const int high = std::min(2 * (extent - 16 - position), kVectorLimit - 1);
    return static_cast<std::int16_t>(std::uniform_int_distribution<int>(low, high)(rng));
}

// Intra macroblocks with a random DC and random AC levels: texture at every
// frequency, so every half-sample position averages different samples.
void write_textured_i_picture(GopBuffer& buffer, const EncoderSettings& s, std::mt19937& rng) {
    // The levels are drawn directly, with no source picture, transform or quantiser behind them.
    // What they decode to need not be known, because the test takes the decoder's own output as
    // the reference.
    write_picture_headers(buffer, s, {.temporal_reference = 0, .picture_coding_type = 1});
    std::uniform_int_distribution<int> dc(-25, 25);
    std::uniform_int_distribution<int> ac(-6, 6);
    std::uniform_int_distribution<int> sparse(0, 3);
    DcPredictors predictors;
    for (int row = 0; row < kHeight / 16; ++row) {
        write_slice_header(buffer, row, kSliceQuant);
        // A decoder resets its DC prediction at each slice start, so the writer must do the same
        // or the DC differences would decode to other values.
        reset_dc_predictors(predictors);
        for (int column = 0; column < kWidth / 16; ++column) {
            put_mb_increment(buffer, 1);
            put_mb_type(buffer, PictureType::I, kMbTypeIntra);
            // Blocks count from 1: four luma blocks, then one of each chroma component.
            for (int b = 1; b <= 6; ++b) {
                std::array<std::int16_t, 64> levels{};
                levels[0] = static_cast<std::int16_t>(dc(rng));
                for (int k = 1; k < 64; ++k) {
                    // About one AC position in four gets a draw from -6 to 6, which can itself be
                    // zero; the rest stay zero.
                    if (sparse(rng) == 0)
                        levels[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(ac(rng));
                }
                put_intra_block(kKernels, buffer, levels, b, 1, kZigzagScan, predictors);
            }
        }
    }
}

// Every macroblock motion compensated without coefficients.
void write_vector_picture(GopBuffer& buffer, const EncoderSettings& s, PictureRecord& picture,
                          PictureType picture_type, int temporal_reference, ErrorReporter& errors) {
    picture.picture_type = picture_type;
    // A P-picture has no backward vectors, and 15 is the value the standard gives an unused
    // f_code.
    picture.f_code = picture_type == PictureType::P ? FCodes{{{kFCode, kFCode}, {15, 15}}}
                                                    : FCodes{{{kFCode, kFCode}, {kFCode, kFCode}}};
    PictureHeaderFields fields;
    fields.temporal_reference = temporal_reference;
    fields.picture_coding_type = coding_type_code(picture_type);
    // The header repeats the f_codes stored in the record, which put_mb_vectors is also given. The
    // two must agree, since a decoder rebuilds the vectors with the header's values.
    fields.f_code = {{{picture.f_code[0][0], picture.f_code[0][1]},
                      {picture.f_code[1][0], picture.f_code[1][1]}}};
    fields.intra_vlc_format = 0;
    write_picture_headers(buffer, s, fields);
    // Counts on across rows, so the records are read in the same raster order in which
    // StreamFixture fills them.
    int d = 0;
    VectorPredictors predictors;
    for (int row = 0; row < kHeight / 16; ++row) {
        write_slice_header(buffer, row, kSliceQuant);
        // Vectors are coded as differences from the previous ones, and a decoder starts again from
        // zero at each slice.
        reset_vector_predictors(predictors);
        for (int column = 0; column < kWidth / 16; ++column) {
            const MacroblockRecord& mb = picture.macroblocks[static_cast<std::size_t>(d++)];
            // With neither the pattern nor the intra flag set, no coefficients follow the vectors.
            // At least one direction must be set for the type to have a code; the fixture sees to
            // that.
            const int mb_type =
                (mb.uses_forward ? kMbTypeForward : 0) | (mb.uses_backward ? kMbTypeBackward : 0);
            // An increment of 1 means no macroblock is skipped, so even one with a zero vector is
            // sent explicitly.
            put_mb_increment(buffer, 1);
            put_mb_type(buffer, picture_type, mb_type);
            put_mb_vectors(buffer, nullptr, predictors, picture, mb, errors);
        }
    }
}

struct DecodedStream {
    testing::DecodeResult libavcodec;
    testing::DecodeResult libmpeg2;
};

// Builds the stream and keeps the records it was written from, so the predictor later works from
// the very vectors the decoders read.
struct StreamFixture {
    EncoderSettings settings;
    std::unique_ptr<PictureRecords> records = std::make_unique<PictureRecords>();
    ReconstructedStore reconstructed;
    // No samples are written here; the store only supplies the source pools the predictor's
    // constructor takes.
    ReconstructedStore source;
    std::vector<std::uint8_t> stream;

    explicit StreamFixture(int search_level) : settings(stream_settings(search_level)) {
        prepare_picture_records(*records, settings);
        // The fixed seed gives both search levels the same vectors and texture. The generator
        // serves the vectors first and the I-picture afterwards, so an added draw changes
        // everything after it.
        std::mt19937 rng(2024);
        PictureRecord& p = records->slot(kSlotP);
        PictureRecord& b = records->slot(kSlotB);
        int d = 0;
        for (int y = 0; y < kHeight; y += 16) {
            for (int x = 0; x < kWidth; x += 16, ++d) {
                MacroblockRecord& pm = p.macroblocks[static_cast<std::size_t>(d)];
                pm.uses_forward = true;
                pm.fwd_vector = {valid_component(rng, x, kWidth), valid_component(rng, y, kHeight)};
                MacroblockRecord& bm = b.macroblocks[static_cast<std::size_t>(d)];
                // Bit 0 selects forward and bit 1 backward: 1 is forward only, 2 backward only,
                // and 3 sets both and marks the macroblock interpolated.
                const int directions = std::uniform_int_distribution<int>(1, 3)(rng);
                bm.uses_forward = (directions & 1) != 0;
                bm.uses_backward = (directions & 2) != 0;
                bm.interpolated = directions == 3;
                // Both vectors are drawn whatever the direction, so a macroblock using one
                // direction also holds a vector that must stay out of its prediction.
                bm.fwd_vector = {valid_component(rng, x, kWidth), valid_component(rng, y, kHeight)};
                bm.bwd_vector = {valid_component(rng, x, kWidth), valid_component(rng, y, kHeight)};
            }
        }
        GopBuffer buffer;
        FailOnError errors;
        write_sequence_headers(buffer, settings,
                               {.picture_counter = 0, .gop_number = 1, .closed_gop = true});
        write_textured_i_picture(buffer, settings, rng);
        // Coding order differs from display order: the P-picture goes first with temporal
        // reference 2, then the B-picture with 1, and the decoders return I, B, P.
        write_vector_picture(buffer, settings, p, PictureType::P, 2, errors);
        write_vector_picture(buffer, settings, b, PictureType::B, 1, errors);
        // The end code has to be the last four bytes of the stream, because decode_both cuts off
        // exactly that many.
        write_sequence_end(buffer);
        align_to_byte(buffer);
        const auto bytes = stored_bytes(buffer);
        stream.assign(bytes.begin(), bytes.end());
    }

    // Component 0 is luma, 1 is Cb and any other value Cr.
    std::uint8_t* plane(int slot, int c) {
        const PictureRecord& r = records->slot(slot);
        const auto pools = reconstructed.pools();
        return c == 0 ? pools.y + r.plane_offset_y
                      : (c == 1 ? pools.cb + r.plane_offset_cb : pools.cr + r.plane_offset_cr);
    }

    // The copy lengths come from the decoded picture, so its planes must have the fixture's
    // dimensions and no padding between rows.
    void load_reference(int slot, const testing::DecodedPicture& picture) {
        std::copy(picture.y.begin(), picture.y.end(), plane(slot, 0));
        std::copy(picture.u.begin(), picture.u.end(), plane(slot, 1));
        std::copy(picture.v.begin(), picture.v.end(), plane(slot, 2));
    }
};

const std::vector<std::uint8_t>& component(const testing::DecodedPicture& p, int c) {
    return c == 0 ? p.y : (c == 1 ? p.u : p.v);
}

// Returns a copy, which stays valid for comparison when the predictor goes on to another picture.
std::vector<std::uint8_t> predicted(const MotionCompensatedPredictor& predictor, int c) {
    const int size = c == 0 ? kWidth * kHeight : kWidth * kHeight / 4;
    const std::uint8_t* s = predictor.prediction_picture(c);
    return {s, s + size};
}

std::vector<testing::DecodeResult> decode_both(const std::vector<std::uint8_t>& stream) {
    // As in the header tests: libavcodec gets the stream without its end code.
    const std::vector<std::uint8_t> without_end(stream.begin(), stream.end() - 4);
    // The order of the results must match the names array in the test.
    return {testing::decode_with_libavcodec(without_end), testing::decode_with_libmpeg2(stream)};
}

class PredictionAgainstDecoders : public ::testing::TestWithParam<int> {};

TEST_P(PredictionAgainstDecoders, ReproducesTheDecodedPredictions) {
    const int level = GetParam();
    StreamFixture t(level);
    const DspKernels kernels = make_dsp_kernels(detect_cpu_features());
    SerialRows rows;
    // One predictor serves both decoders; between predictions, load_reference replaces the samples
    // in the pools it was given.
    MotionCompensatedPredictor predictor(t.settings, kernels, rows, *t.records,
                                         std::as_const(t.source).pools(),
                                         std::as_const(t.reconstructed).pools());
    const char* names[] = {"libavcodec", "libmpeg2"};
    int name = 0;
    for (const testing::DecodeResult& result : decode_both(t.stream)) {
        SCOPED_TRACE(names[name++]);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.pictures.size(), 3u);  // display order I, B, P
        const auto& i_picture = result.pictures[0];
        const auto& b_picture = result.pictures[1];
        const auto& p_picture = result.pictures[2];
        // Each decoder is compared using its own I-picture. The two inverse transforms may round
        // differently, and a shared reference would carry that difference into the prediction and
        // rule out exact equality.
        t.load_reference(kSlotI, i_picture);
        predictor.predict_p_picture({kSlotI, kSlotP, kSlotP});
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(predicted(predictor, c), component(p_picture, c)) << "P component " << c;
        }
        // The decoded P-picture is loaded rather than our prediction of it, so a mismatch found
        // above does not spread into the B-picture comparison.
        t.load_reference(kSlotP, p_picture);
        predictor.predict_b_picture({kSlotI, kSlotP, kSlotB, kSlotB});
        long differing = 0, total = 0, above = 0;
        int largest = 0;
        std::vector<std::uint8_t> all_ours, all_theirs;
        for (int c = 0; c < 3; ++c) {
            const auto ours = predicted(predictor, c);
            const auto& theirs = component(b_picture, c);
            ASSERT_EQ(ours.size(), theirs.size());
            if (level == 4) {
                EXPECT_EQ(ours, theirs) << "B component " << c;
            }
            for (std::size_t k = 0; k < ours.size(); ++k) {
                const int diff = ours[k] - theirs[k];
                differing += diff != 0;
                // Counted apart from the differing samples so that the two totals can be compared
                // later: they are equal only if no sample of ours is below the decoder's.
                above += diff > 0;
                largest = std::max(largest, std::abs(diff));
            }
            total += static_cast<long>(ours.size());
            all_ours.insert(all_ours.end(), ours.begin(), ours.end());
            all_theirs.insert(all_theirs.end(), theirs.begin(), theirs.end());
        }
        if (level != 4) {
            // The shortcut is never below the standard's value and at most 1 above it.
            EXPECT_EQ(above, differing);
            EXPECT_LE(largest, 1);
            // Without any difference, this level would no longer be exercising the shortcut, and
            // the two bounds above would hold trivially.
            EXPECT_GT(differing, 0);
            // The PSNR covers the three planes joined together, 18432 samples, so luma carries two
            // thirds of the weight.
            const double psnr = testing::plane_psnr(all_ours, all_theirs);
            std::cout << "[ drift    ] B-picture at search level " << level << ": " << differing
                      << " of " << total << " samples (" << 100.0 * differing / total
                      << " %) one above the decoded prediction, PSNR " << psnr << " dB\n";
            ::testing::Test::RecordProperty("drift_samples", static_cast<int>(differing));
        }
    }
}

// One level for each branch of the test: 4 demands exact equality, 2 measures the drift.
INSTANTIATE_TEST_SUITE_P(SearchLevels, PredictionAgainstDecoders, ::testing::Values(2, 4));

}  // namespace
}  // namespace vomex
