// The preview picture: the pass worker hands a picture over, which becomes the
// current bitmap image (and, when asked for, the preview file); views take a
// copy of it when they draw. Zoom, the on/off switch and the clear request
// live in the window model.
//
// Threading: draw() runs on the pass worker; configure() on the setup before
// any worker exists; latest() and the listener on whichever thread draws.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "passes/status_report.h"

namespace vomex {

// A copy of the current bitmap image; generation 0 means none yet.
struct PreviewImage {
    std::vector<std::uint8_t> bitmap;  // complete bitmap file image
    int width = 0;
    int height = 0;
    int aspect_ratio_code = 3;
    unsigned generation = 0;
};

// Writes bytes to path through a new file beside it that is then renamed over
// it, so a reader sees the old file or the new one, never a part. False when
// any step failed (nothing is left behind then).
bool replace_file_atomically(const std::string& path, const std::uint8_t* bytes, std::size_t size);

class Preview {
  public:
    Preview();

    // The stream's aspect ratio and the file each drawing also goes to
    // (empty: none).
    void configure(int aspect_ratio_code, std::string file_path);

    // Called after every drawing, on the drawing thread; it must not block.
    void set_listener(std::function<void()> listener);

    // Converts the picture into the current bitmap image and writes the file.
    // False when the file could not be written.
    bool draw(const PreviewPicture& picture);

    // Copies the current image into out when it is newer than out's
    // generation; false when there is nothing newer.
    bool latest(PreviewImage& out) const;

  private:
    std::vector<std::uint8_t> work_;  // the worker's own buffer
    std::string file_path_;
    std::atomic<int> aspect_ratio_code_{3};

    mutable std::mutex mutex_;
    PreviewImage current_;
    std::function<void()> listener_;
};

}  // namespace vomex
