#include "passes/decoder_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "passes/vbv_model.h"

namespace vomex {
namespace {

constexpr PictureType I = PictureType::I;
constexpr PictureType P = PictureType::P;
constexpr PictureType B = PictureType::B;

struct Shown {
    PictureType type;
    std::int64_t display;
};

// A closed group IBBPBBP in coding order, then an open one starting BBI.
const std::vector<Shown> kCodingOrder = {{I, 0}, {P, 3}, {B, 1}, {B, 2}, {P, 6}, {B, 4},
                                         {B, 5}, {I, 9}, {B, 7}, {B, 8}, {P, 12}};

EncoderSettings settings_of(double frame_rate, bool pulldown, std::int32_t max_bitrate) {
    EncoderSettings s;
    s.frame_rate = frame_rate;
    s.pulldown = pulldown;
    s.max_bitrate = max_bitrate;
    return s;
}

// Pictures leave every two fields without pulldown; with it the gaps follow
// the fields of the picture shown meanwhile: 2, 3, 2, 3 ... after the first
// picture's two-field display delay.
TEST(DecoderBuffer, PicturesLeaveAtTheReorderingDecodersFieldTimes) {
    struct Case {
        bool pulldown;
        std::vector<std::int64_t> fields;
    };
    const Case cases[] = {
        {false, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}},
        {true, {0, 2, 5, 7, 10, 12, 15, 17, 20, 22, 25}},
    };
    for (const Case& c : cases) {
        DecoderBuffer buffer;
        const BufferTiming timing = {1.0, 0.0, 1e9, c.pulldown};
        std::vector<std::int64_t> fields;
        for (const Shown& picture : kCodingOrder) {
            fields.push_back(decode_field(buffer, picture.type, picture.display, c.pulldown));
            take_picture(buffer, timing, picture.type, picture.display, 0);
        }
        EXPECT_EQ(fields, c.fields) << "pulldown " << c.pulldown;
    }
}

// The bits that arrive between two pictures follow their field gaps.
TEST(DecoderBuffer, ArrivalsAlternateWithTheCadence) {
    BufferTiming timing = buffer_timing(settings_of(24000.0 / 1001.0, true, 9'800'000));
    EXPECT_NEAR(timing.bits_per_field, 9'800'000 / (60000.0 / 1001.0), 1e-6);
    timing.size_bits = 1e12;  // never full, so every arrival shows
    DecoderBuffer buffer;
    std::vector<double> arrived;
    double before = 0.0;
    for (const Shown& picture : kCodingOrder) {
        const double due = bits_due(buffer, timing, picture.type, picture.display);
        if (buffer.started) arrived.push_back((due - before) / timing.bits_per_field);
        take_picture(buffer, timing, picture.type, picture.display, 0);
        before = due;
    }
    const std::vector<double> expected = {2, 3, 2, 3, 2, 3, 2, 3, 2, 3};
    ASSERT_EQ(arrived.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(arrived[k], expected[k], 1e-9);
}

// The first picture finds only the bits of the start-up, two display frames
// at the maximum bitrate (784,000 bits at 9.8 Mbit/s and 25 fps); the buffer
// never holds more than its size.
TEST(DecoderBuffer, StartUpBudgetAndFullBuffer) {
    const BufferTiming pal = buffer_timing(settings_of(25.0, false, 9'800'000));
    EXPECT_DOUBLE_EQ(pal.start_up_bits, 784'000.0);
    DecoderBuffer fits;
    EXPECT_FALSE(take_picture(fits, pal, I, 0, 784'000));
    EXPECT_DOUBLE_EQ(fits.fullness, 0.0);
    DecoderBuffer late;
    EXPECT_TRUE(take_picture(late, pal, I, 0, 784'001));
    EXPECT_DOUBLE_EQ(late.fullness, 0.0);

    DecoderBuffer full;
    take_picture(full, pal, I, 0, 0);
    for (std::int64_t d = 1; d < 20; ++d) take_picture(full, pal, P, d, 0);
    EXPECT_DOUBLE_EQ(bits_due(full, pal, P, 20), 1'835'008.0);
}

// In a group check, a picture missing from the decoder's buffer raises the
// largest picture of the group up to it; the window of the design is checked
// first and stays untouched by the buffer's state.
TEST(DecoderBuffer, UnderflowInAGroupRaisesItsLargestPictureSoFar) {
    VbvModel m;
    reset_vbv(m, buffer_timing(settings_of(25.0, false, 9'800'000)));
    // Start-up 784,000; the I leaves 284,000, then 392,000 arrive before the P.
    const std::vector<VbvPicture> group = {{I, 500'000, 0}, {P, 676'001, 3}, {B, 10, 1}};
    const VbvAnchors anchors = save_vbv_anchors(m);
    begin_vbv_group(m);
    VbvVerdict v = check_vbv_group(m, group, 5.0f);
    EXPECT_TRUE(v.recode);
    EXPECT_EQ(v.raise, 1);
    EXPECT_EQ(v.step, 0.5f);
    EXPECT_EQ(m.detected, 1);

    // The group's headers reach the buffer with its first picture.
    restore_vbv_anchors(m, anchors);
    std::vector<VbvPicture> smaller = {{I, 500'000, 0, 1'000}, {P, 675'000, 3}, {B, 10, 1}};
    EXPECT_FALSE(check_vbv_group(m, smaller, 5.0f).recode);
    EXPECT_EQ(m.fixed, 1);
    restore_vbv_anchors(m, anchors);
    smaller[0].header_bits = 1'001;
    v = check_vbv_group(m, smaller, 5.0f);
    EXPECT_TRUE(v.recode);
    EXPECT_EQ(v.raise, 1);

    // Without timing only the window counts.
    VbvModel window_only;
    begin_vbv_group(window_only);
    EXPECT_FALSE(check_vbv_group(window_only, group, 5.0f).recode);
}

}  // namespace
}  // namespace vomex
