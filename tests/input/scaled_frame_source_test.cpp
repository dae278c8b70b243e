// The -dvd scaling stage on pictures whose right output is known exactly:
// flat areas stay flat (the filter and its rounding add no drift), the bars
// are black, and the two fields of an interlaced picture never mix.
#include "input/scaled_frame_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "source_frames.h"

namespace vomex {
namespace {

// Delivers one picture whose rows take their value from their parity: even
// rows (the top field) one value, odd rows (the bottom field) another.
class RowParitySource final : public FrameSource {
  public:
    struct Values {
        std::uint8_t even, odd;
    };
    RowParitySource(int width, int height, Values y, Values u, Values v) : y_(y), u_(u), v_(v) {
        info_.width = width;
        info_.height = height;
        info_.frame_rate_num = 25;
        info_.frame_rate_den = 1;
        info_.source_frame_count = 1;
        info_.frame_count_known = true;
    }
    int load() override { return kStatusOk; }
    int open(std::string_view) override { return kStatusOk; }
    int get_frame(int, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) override {
        fill(y, info_.width, info_.height, y_);
        fill(u, info_.width / 2, info_.height / 2, u_);
        fill(v, info_.width / 2, info_.height / 2, v_);
        return kStatusOk;
    }
    int release() override { return kStatusOk; }
    const SourceInfo& info() const override { return info_; }
    bool can_seek() const override { return true; }
    std::string_view error_text() const override { return {}; }

  private:
    static void fill(std::uint8_t* plane, int width, int height, Values values) {
        for (int row = 0; row < height; ++row) {
            const std::uint8_t value = row % 2 == 0 ? values.even : values.odd;
            for (int x = 0; x < width; ++x) plane[row * width + x] = value;
        }
    }
    Values y_, u_, v_;
    SourceInfo info_;
};

// Samples of a plane that differ from what their row should hold: inside
// the area, the value of the row's parity; outside it, bar.
int wrong_samples(const std::vector<std::uint8_t>& plane, int width, const PictureArea& area,
                  RowParitySource::Values inside, std::uint8_t bar) {
    int wrong = 0;
    const int height = static_cast<int>(plane.size()) / width;
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            const bool in = x >= area.x && x < area.x + area.width && row >= area.y &&
                            row < area.y + area.height;
            const std::uint8_t want = !in ? bar : (row % 2 == 0 ? inside.even : inside.odd);
            if (plane[static_cast<std::size_t>(row * width + x)] != want) ++wrong;
        }
    }
    return wrong;
}

ScaleGeometry pal_geometry(int width, int height, const PictureArea& picture, bool by_fields) {
    ScaleGeometry g;
    g.source_width = width;
    g.source_height = height;
    g.crop = {0, 0, width, height};
    g.frame_width = 720;
    g.frame_height = 576;
    g.picture = picture;
    g.by_fields = by_fields;
    g.sample_aspect_num = 64;
    g.sample_aspect_den = 45;
    return g;
}

TEST(ScaledFrameSource, FlatPictureStaysFlatBetweenBlackBars) {
    const RowParitySource::Values y{90, 90}, u{60, 60}, v{170, 170};
    const PictureArea picture{0, 64, 720, 432};
    ScaledFrameSource source(std::make_unique<RowParitySource>(1920, 816, y, u, v),
                             pal_geometry(1920, 816, picture, false));
    testing::SlotFrame frame(720, 576);
    ASSERT_EQ(source.get_frame(0, frame.y.data(), frame.u.data(), frame.v.data()), kStatusOk)
        << source.error_text();
    const PictureArea chroma{0, 32, 360, 216};
    EXPECT_EQ(wrong_samples(frame.y, 720, picture, y, 16), 0);
    EXPECT_EQ(wrong_samples(frame.u, 360, chroma, u, 128), 0);
    EXPECT_EQ(wrong_samples(frame.v, 360, chroma, v, 128), 0);
}

TEST(ScaledFrameSource, FieldsOfAnInterlacedPictureNeverMix) {
    // Each field is flat on its own; any mixing of the two shows as values
    // between them.
    const RowParitySource::Values y{40, 200}, u{50, 150}, v{190, 70};
    const PictureArea picture{0, 0, 720, 576};
    ScaledFrameSource source(std::make_unique<RowParitySource>(1920, 1080, y, u, v),
                             pal_geometry(1920, 1080, picture, true));
    testing::SlotFrame frame(720, 576);
    ASSERT_EQ(source.get_frame(0, frame.y.data(), frame.u.data(), frame.v.data()), kStatusOk)
        << source.error_text();
    const PictureArea chroma{0, 0, 360, 288};
    EXPECT_EQ(wrong_samples(frame.y, 720, picture, y, 16), 0);
    EXPECT_EQ(wrong_samples(frame.u, 360, chroma, u, 128), 0);
    EXPECT_EQ(wrong_samples(frame.v, 360, chroma, v, 128), 0);
}

}  // namespace
}  // namespace vomex
