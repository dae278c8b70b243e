// Any video file FFmpeg's libraries read (.mkv, .mp4, .mpg, .vob, .ts, .m2v,
// .avi, ...): demuxed by libavformat, decoded by libavcodec, delivered in
// display order, one frame per decoded picture (pictures carrying pulldown
// flags are woven into frames as ffmpeg's repeatfields filter does), other
// sample layouts converted to 8-bit 4:2:0 with the picture size unchanged.
//
// open reads the whole video once: the frame count is then exact, the frame
// rate is checked against the timestamps and a damaged file is refused before
// anything is encoded. get_frame decodes forward from where it is and starts
// the file again when asked for an earlier frame (the second pass); it keeps
// a handful of pictures, never the file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "input/frame_source.h"

namespace vomex {

struct MediaScan;

class MediaFileSource final : public FrameSource {
  public:
    MediaFileSource();
    // Reads these bytes, which must outlive the source, in place of the file
    // open names (the name then only hints at the container).
    explicit MediaFileSource(std::span<const std::uint8_t> bytes);
    ~MediaFileSource() override;
    MediaFileSource(const MediaFileSource&) = delete;
    MediaFileSource& operator=(const MediaFileSource&) = delete;

    int load() override { return kStatusOk; }
    int open(std::string_view path) override;
    int get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) override;
    int release() override;

    const SourceInfo& info() const override { return info_; }
    bool can_seek() const override { return true; }
    std::string_view error_text() const override { return error_; }

  private:
    int fail(int status, std::string text);
    // The picture-size checks, failing with the size and a hint to scale.
    int refuse_size(int width, int height);
    int settle_frames(const MediaScan& scan);
    bool restart();
    bool decode_until(std::int32_t top, std::int32_t bottom);

    struct Reader;
    std::unique_ptr<Reader> reader_;
    std::optional<std::span<const std::uint8_t>> memory_;
    SourceInfo info_;
    std::string error_;
};

}  // namespace vomex
