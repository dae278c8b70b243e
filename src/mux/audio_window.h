// Where the range encoded lies on the audio file's clock: the program
// stream's time 0 is the range's first frame.
#pragma once

#include <cmath>
#include <cstdint>

namespace vomex {

struct AudioWindow {
    double video_start_seconds = 0.0;  // on the audio file's clock
    double video_seconds = 0.0;        // the range's display length

    // A time on the file's clock as 90 kHz ticks of the program stream.
    std::int64_t ticks(double file_seconds) const {
        return std::llround((file_seconds - video_start_seconds) * 90000.0);
    }
    std::int64_t end_ticks() const { return std::llround(video_seconds * 90000.0); }
};

}  // namespace vomex
