#include "input/media_scan.h"

#include "input/frame_timing.h"
#include "input/libav_handles.h"
#include "input/media_demuxer.h"
#include "input/picture_converter.h"
#include "input/picture_copy.h"
#include "input/quit_signal.h"

namespace vomex {
namespace {

void note_damage(MediaScan& scan, std::size_t frame, const std::string& what) {
    if (scan.damage.empty()) scan.damage = "frame " + std::to_string(frame) + ": " + what;
}

// Records one decoded picture; false when the scan cannot go on.
bool record_picture(MediaScan& scan, const AVFrame& picture) {
    const std::size_t frame = scan.fields.size();
    if (frame == 0) {
        scan.width = picture.width;
        scan.height = picture.height;
    } else if (picture.width != scan.width || picture.height != scan.height) {
        note_damage(scan, frame, "the picture size changes");
        return false;
    }
    if (!is_plain_yuv420(picture.format) && !PictureConverter::can_convert(picture.format)) {
        const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(picture.format));
        scan.unsupported_layout = name != nullptr ? name : "unknown";
        return false;
    }
    if (picture.repeat_pict > 1) {
        scan.frame_repetition = true;
        return false;
    }
    if (picture.decode_error_flags != 0 || (picture.flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        note_damage(scan, frame, "decoded with errors");
    }
    PictureFields fields;
    fields.top_field_first = picture.top_field_first != 0;
    fields.repeat_first_field = picture.repeat_pict != 0;
    scan.fields.push_back(fields);
    scan.timestamps.push_back(picture.best_effort_timestamp == AV_NOPTS_VALUE
                                  ? kNoTimestamp
                                  : picture.best_effort_timestamp);
    if (picture.interlaced_frame != 0) {
        ++scan.interlaced_pictures;
        if (fields.top_field_first) ++scan.top_first_pictures;
    }
    return true;
}

// False when the scan ends here: a quit, or every picture wanted is in.
bool scan_goes_on(MediaScan& scan, const ScanLimits& limits) {
    if (limits.quit != nullptr && limits.quit->raised()) {
        scan.quit = true;
        return false;
    }
    if (limits.pictures_wanted > 0 && scan.fields.size() >= limits.pictures_wanted) {
        scan.stopped_early = true;
        return false;
    }
    return true;
}

}  // namespace

MediaScan scan_media(MediaDemuxer& demuxer, VideoDecoder& decoder, const ScanLimits& limits) {
    MediaScan scan;
    FrameHandle picture(av_frame_alloc());
    if (!picture) {
        scan.damage = "out of memory";
        return scan;
    }
    while (scan_goes_on(scan, limits)) {
        const int rejected_before = decoder.rejected_packets();
        const VideoDecoder::Output output = decoder.next_picture(demuxer, *picture);
        if (decoder.rejected_packets() != rejected_before) {
            note_damage(scan, scan.fields.size(), decoder.error());
        }
        if (output == VideoDecoder::Output::feed_failed) {
            note_damage(scan, scan.fields.size(), demuxer.error());
            break;
        }
        if (output == VideoDecoder::Output::end) break;
        if (!record_picture(scan, *picture)) break;
        if (limits.progress) limits.progress(static_cast<int>(scan.fields.size()));
    }
    // A read cut short by the quit is no damage.
    if (limits.quit != nullptr && limits.quit->raised()) scan.quit = true;
    return scan;
}

}  // namespace vomex
