// Presentation and decoding times from the stream's own picture timing:
// display order from temporal_reference, field counts from
// repeat_first_field, decode order from the picture types; access units that
// start at the headers before their picture.
#include "mux/picture_timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace vomex {
namespace {

struct Picture {
    int temporal_reference;
    int type;  // 1 I, 2 P, 3 B
    bool repeat_first_field = false;
    bool top_field_first = true;
};

// A stream of frame_rate_code `rate`, with a sequence header and a GOP
// header before each group; the bytes after each header are filler.
class StreamBuilder {
  public:
    StreamBuilder(int rate_code, bool progressive_sequence)
        : rate_code_(rate_code), progressive_(progressive_sequence) {}

    void group(const std::vector<Picture>& pictures) {
        start(0xB3);
        bytes_.insert(bytes_.end(), {0x2D, 0x02, 0x40, static_cast<std::uint8_t>(0x30 | rate_code_),
                                     0xFF, 0xFF, 0xE0, 0x00});
        start(0xB5);
        bytes_.insert(bytes_.end(),
                      {0x14, static_cast<std::uint8_t>(0x80 | (progressive_ ? 0x08 : 0)), 0x01,
                       0x00, 0x00, 0x00});
        start(0xB8);
        bytes_.insert(bytes_.end(), {0x00, 0x08, 0x00, 0x40});
        for (const Picture& p : pictures) {
            start(0x00);
            bytes_.push_back(static_cast<std::uint8_t>(p.temporal_reference >> 2));
            bytes_.push_back(static_cast<std::uint8_t>(((p.temporal_reference & 3) << 6) |
                                                       (p.type << 3) | 0x07));
            bytes_.insert(bytes_.end(), {0xFF, 0xF8});
            start(0xB5);
            // Extension id 8, f_codes, then dc 0, structure 3, tff, ...
            std::uint8_t flags3 = 0x03;  // intra_dc_precision 0, picture_structure 3 (frame)
            std::uint8_t flags4 = static_cast<std::uint8_t>((p.top_field_first ? 0x80 : 0) |
                                                            (p.repeat_first_field ? 0x02 : 0));
            bytes_.insert(bytes_.end(),
                          {0x8F, 0xFF, static_cast<std::uint8_t>(0xF0 | flags3), flags4, 0x80});
            start(0x01);  // a slice
            bytes_.insert(bytes_.end(), {0x12, 0x34, 0x56});
        }
    }
    void end() { start(0xB7); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    void start(std::uint8_t code) { bytes_.insert(bytes_.end(), {0, 0, 1, code}); }
    int rate_code_;
    bool progressive_;
    std::vector<std::uint8_t> bytes_;
};

StreamTiming scan(const std::vector<std::uint8_t>& bytes, std::size_t piece) {
    PictureTimingScanner scanner;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        scanner.feed({bytes.data() + at, std::min(piece, bytes.size() - at)});
    }
    return scanner.finish();
}

TEST(PictureTiming, ReorderedPicturesGetDisplayAndDecodeTimes) {
    StreamBuilder b(3, true);  // 25 fps: 3600 ticks a frame
    b.group({{0, 1}, {3, 2}, {1, 3}, {2, 3}});
    b.group({{2, 1}, {0, 3}, {1, 3}});  // open: two B-pictures shown before the I
    b.end();
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, b.bytes().size()}) {
        SCOPED_TRACE(piece);
        const StreamTiming t = scan(b.bytes(), piece);
        EXPECT_EQ(t.frame_rate_num, 25);
        ASSERT_EQ(t.units.size(), 7u);
        const std::vector<std::int64_t> pts = {0, 10800, 3600, 7200, 21600, 14400, 18000};
        const std::vector<std::int64_t> dts = {-3600, 0, 3600, 7200, 10800, 14400, 18000};
        for (std::size_t i = 0; i < t.units.size(); ++i) {
            EXPECT_EQ(t.units[i].pts, pts[i]) << i;
            EXPECT_EQ(t.units[i].dts, dts[i]) << i;
            EXPECT_EQ(t.units[i].duration, 3600) << i;
        }
        // Units start at the sequence header before their group's first
        // picture and together cover the whole stream.
        EXPECT_EQ(t.units[0].offset, 0);
        EXPECT_TRUE(t.units[0].starts_sequence);
        EXPECT_FALSE(t.units[1].starts_sequence);
        EXPECT_TRUE(t.units[4].starts_sequence);
        std::int64_t covered = 0;
        for (const AccessUnit& u : t.units) {
            EXPECT_EQ(u.offset, covered);
            covered += u.size;
        }
        EXPECT_EQ(covered, static_cast<std::int64_t>(b.bytes().size()));
        EXPECT_EQ(b.bytes()[static_cast<std::size_t>(t.units[4].offset) + 3], 0xB3);
    }
}

TEST(PictureTiming, RepeatedFieldsLengthenThePicturesTheyBelongTo) {
    // 3:2 pulldown in an interlaced sequence at 29.97: 2, 3, 2, 3 fields.
    StreamBuilder b(4, false);
    b.group({{0, 1, false, true}, {3, 2, true, false}, {1, 3, true, true}, {2, 3, false, false}});
    const StreamTiming t = scan(b.bytes(), 5);
    ASSERT_EQ(t.units.size(), 4u);
    // A field is 1501.5 ticks; times round to whole ticks.
    EXPECT_EQ(t.units[0].pts, 0);
    EXPECT_EQ(t.units[2].pts, 3003);
    EXPECT_EQ(t.units[3].pts, 7508);   // 5 fields
    EXPECT_EQ(t.units[1].pts, 10511);  // 7 fields
    EXPECT_EQ(t.units[2].duration, 4505 - 0);
    EXPECT_EQ(t.units[1].dts, 0);
    EXPECT_EQ(t.units[0].dts, -3003);
}

TEST(PictureTiming, ProgressiveSequenceRepeatsWholeFrames) {
    StreamBuilder b(3, true);
    b.group({{0, 1, true, true}, {1, 2, true, false}, {2, 2}});
    const StreamTiming t = scan(b.bytes(), 3);
    ASSERT_EQ(t.units.size(), 3u);
    EXPECT_EQ(t.units[0].duration, 3 * 3600);
    EXPECT_EQ(t.units[1].pts, 3 * 3600);
    EXPECT_EQ(t.units[1].duration, 2 * 3600);
    EXPECT_EQ(t.units[2].pts, 5 * 3600);
}

TEST(PictureTiming, AStreamWithoutPicturesIsRefused) {
    StreamBuilder b(3, true);
    b.end();
    EXPECT_THROW(scan(b.bytes(), 4), std::runtime_error);
    EXPECT_THROW(scan({}, 4), std::runtime_error);
}

}  // namespace
}  // namespace vomex
