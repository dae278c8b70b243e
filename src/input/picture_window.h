// The few decoded pictures a decoding source keeps at hand, by display
// index: those the frame being delivered is woven from, and the most recent
// ones, which the next frame usually needs. Bounded: a source never holds
// more than kPictures pictures, however long its input.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

struct AVFrame;

namespace vomex {

class PictureWindow {
  public:
    static constexpr int kPictures = 4;

    PictureWindow();
    ~PictureWindow();
    PictureWindow(const PictureWindow&) = delete;
    PictureWindow& operator=(const PictureWindow&) = delete;

    // The picture kept as display index `index`, or nullptr.
    const AVFrame* find(std::int32_t index) const;

    // A frame to fill with picture `index`, replacing the least recently
    // stored picture other than `keep_a` and `keep_b` (the pictures the
    // current frame needs). It may still hold the buffers of the picture it
    // replaces, for a converter to reuse.
    AVFrame& store(std::int32_t index, std::int32_t keep_a, std::int32_t keep_b);

    // Forgets every picture (a new start of the input).
    void clear();

  private:
    struct Entry;
    std::array<std::unique_ptr<Entry>, kPictures> entries_;
    std::uint64_t stores_ = 0;
};

}  // namespace vomex
