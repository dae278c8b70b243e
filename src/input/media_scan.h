// One pass through a media file's video at open: what its decoded pictures
// are (count, size, layout, field flags, timestamps) and whether the file is
// damaged, so that the frame count is exact and a broken file is refused
// before anything is encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "input/pulldown.h"

namespace vomex {

class MediaDemuxer;
class QuitSignal;
class VideoDecoder;

// What may end a scan before the end of the file, and who hears of its progress.
struct ScanLimits {
    const QuitSignal* quit = nullptr;
    // Pictures after which the scan stops; 0 reads to the end.
    std::size_t pictures_wanted = 0;
    // After each picture recorded, with the count so far; may be empty.
    std::function<void(int pictures)> progress;
};

struct MediaScan {
    int width = 0;
    int height = 0;
    // Per decoded picture, display order.
    std::vector<PictureFields> fields;
    std::vector<std::int64_t> timestamps;  // stream time base; kNoTimestamp where none
    int interlaced_pictures = 0;
    int top_first_pictures = 0;  // of the interlaced ones
    // A picture in a layout neither copied nor converted (its name).
    std::string unsupported_layout;
    // A progressive sequence's frame doubling or tripling: not a constant
    // rate of frames.
    bool frame_repetition = false;
    // Read errors, damaged packets, pictures the decoder rejected or
    // concealed, a change of picture size: the first one, with its frame.
    std::string damage;
    // The scan ended before the end of the file: a quit, or pictures_wanted
    // reached (the file holds at least the pictures recorded).
    bool quit = false;
    bool stopped_early = false;
};

MediaScan scan_media(MediaDemuxer& demuxer, VideoDecoder& decoder, const ScanLimits& limits = {});

}  // namespace vomex
