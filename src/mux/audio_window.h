// Where the range encoded lies on the audio file's clock: the program
// stream's time 0 is the range's first frame.
#pragma once

#include <cmath>
#include <cstdint>

namespace vomex {

struct AudioWindow {
    double video_start_seconds = 0.0;  // on the audio file's clock
    double video_seconds = 0.0;        // the range's display length
    double stretch = 1.0;              // program-stream seconds per file second

    // A time on the file's clock in seconds of the program stream.
    double seconds(double file_seconds) const {
        return (file_seconds - video_start_seconds) * stretch;
    }
    // The same as 90 kHz ticks.
    std::int64_t ticks(double file_seconds) const {
        return std::llround(seconds(file_seconds) * 90000.0);
    }
    std::int64_t end_ticks() const { return std::llround(video_seconds * 90000.0); }
};

}  // namespace vomex
