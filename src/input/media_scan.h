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

// The first damage a read of the file meets.
struct MediaDamage {
    // In the pictures (the decoder's errors and flags), or in the file around
    // them (the demuxer's read errors, damaged or cut packets).
    enum class Where { none, picture, file };
    Where where = Where::none;
    // Display index of the first picture it touches: the picture flagged,
    // or the one of the packet at fault, placed by its presentation time
    // among the pictures delivered (the next one to come when it has none).
    std::size_t picture = 0;
    std::string what;  // the libraries' own words, or the demuxer's reason
};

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
    // Read errors, damaged packets, pictures the decoder rejected, concealed
    // or logged errors about, a change of picture size. The scan stops there.
    MediaDamage damage;
    // The scan ended before the end of the file: a quit, or pictures_wanted
    // reached (the file holds at least the pictures recorded).
    bool quit = false;
    bool stopped_early = false;
};

MediaScan scan_media(MediaDemuxer& demuxer, VideoDecoder& decoder, const ScanLimits& limits = {});

}  // namespace vomex
