// A frame-source stage that wraps any opened FrameSource and delivers its
// pictures scaled by libswscale into a codable frame: a cropped area of the
// source is scaled into a picture area of the frame, and the rest of the
// frame is black (luma 16, chroma 128). Interlaced pictures are scaled field
// by field so the two fields never mix. Chroma stays sited as MPEG-2 4:2:0
// wants it: co-sited with the left luma column, centred between rows (in
// each field, a quarter and three quarters of the way, for fields).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/frame_source.h"

namespace vomex {

// A rectangle in samples of a luma plane.
struct PictureArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct ScaleGeometry {
    // The source's picture, and the part of it that is kept (even offsets
    // and sides; multiples of 4 vertically when scaled by fields).
    int source_width = 0;
    int source_height = 0;
    PictureArea crop;
    // The delivered frame (at most kMaxPictureWidth x kMaxPictureHeight) and
    // where the cropped picture lands in it, aligned as crop is.
    int frame_width = 0;
    int frame_height = 0;
    PictureArea picture;
    bool by_fields = false;
    // The frame's sample aspect ratio, reported by info().
    int sample_aspect_num = 0;
    int sample_aspect_den = 0;
};

class ScaledFrameSource final : public FrameSource {
  public:
    // inner is open and delivers geometry.source_width x source_height.
    ScaledFrameSource(std::unique_ptr<FrameSource> inner, const ScaleGeometry& geometry);
    ~ScaledFrameSource() override;
    ScaledFrameSource(const ScaledFrameSource&) = delete;
    ScaledFrameSource& operator=(const ScaledFrameSource&) = delete;

    // The inner source was loaded and opened before it was wrapped.
    int load() override { return kStatusOk; }
    int open(std::string_view path) override;
    int reopen(std::string_view path) override;
    int get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) override;
    int release() override;

    const SourceInfo& info() const override { return info_; }
    bool can_seek() const override { return inner_->can_seek(); }
    std::vector<std::string> listed_files() const override { return inner_->listed_files(); }
    std::string_view error_text() const override;

  private:
    struct Scalers;
    int check_inner_size();

    std::unique_ptr<FrameSource> inner_;
    ScaleGeometry geometry_;
    SourceInfo info_;
    std::vector<std::uint8_t> source_frame_;  // sized once: one source frame
    std::unique_ptr<Scalers> scalers_;
    std::string error_;
};

}  // namespace vomex
