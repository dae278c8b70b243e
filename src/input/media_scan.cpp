#include "input/media_scan.h"

#include "input/frame_timing.h"
#include "input/libav_handles.h"
#include "input/media_demuxer.h"
#include "input/picture_converter.h"
#include "input/picture_copy.h"

namespace vomex {
namespace {

void note_damage(MediaScan& scan, MediaDamage::Where where, std::string what) {
    if (scan.damage.where != MediaDamage::Where::none) return;
    scan.damage.where = where;
    scan.damage.picture = scan.fields.size();
    scan.damage.what = std::move(what);
}

// What the demuxer and the decoder had reported before a picture was asked for.
struct ReportCounts {
    int rejected_packets;
    int decoder_messages;
    int demuxer_messages;
};

ReportCounts report_counts(const MediaDemuxer& demuxer, const VideoDecoder& decoder) {
    return {decoder.rejected_packets(), decoder.log().count(), demuxer.log().count()};
}

// Damage the libraries reported while the last picture was decoded: a packet
// the decoder rejected, an error the decoder or the demuxer logged.
void note_reports(MediaScan& scan, const ReportCounts& before, const MediaDemuxer& demuxer,
                  const VideoDecoder& decoder) {
    const int rejected = decoder.rejected_packets() - before.rejected_packets;
    if (decoder.log().count() > before.decoder_messages) {
        note_damage(scan, MediaDamage::Where::picture,
                    decoder.log().message(before.decoder_messages));
    } else if (rejected > 0) {
        note_damage(scan, MediaDamage::Where::picture,
                    "the decoder rejected " + std::to_string(rejected) + " packet" +
                        (rejected > 1 ? "s" : "") + " (" + decoder.error() + ")");
    } else if (demuxer.log().count() > before.demuxer_messages) {
        note_damage(scan, MediaDamage::Where::file, demuxer.log().message(before.demuxer_messages));
    }
}

// Records one decoded picture; false when the scan cannot go on.
bool record_picture(MediaScan& scan, const AVFrame& picture) {
    const std::size_t frame = scan.fields.size();
    if (frame == 0) {
        scan.width = picture.width;
        scan.height = picture.height;
    } else if (picture.width != scan.width || picture.height != scan.height) {
        note_damage(scan, MediaDamage::Where::picture, "the picture size changes");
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
        note_damage(scan, MediaDamage::Where::picture, "decoded with errors");
        return false;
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

}  // namespace

MediaScan scan_media(MediaDemuxer& demuxer, VideoDecoder& decoder) {
    MediaScan scan;
    FrameHandle picture(av_frame_alloc());
    if (!picture) {
        note_damage(scan, MediaDamage::Where::file, "out of memory");
        return scan;
    }
    while (scan.damage.where == MediaDamage::Where::none) {
        const ReportCounts before = report_counts(demuxer, decoder);
        const VideoDecoder::Output output = decoder.next_picture(demuxer, *picture);
        if (output == VideoDecoder::Output::feed_failed) {
            note_damage(scan, MediaDamage::Where::file, demuxer.error());
            break;
        }
        note_reports(scan, before, demuxer, decoder);
        if (output == VideoDecoder::Output::end) break;
        if (!record_picture(scan, *picture)) break;
    }
    return scan;
}

}  // namespace vomex
