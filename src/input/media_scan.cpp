#include "input/media_scan.h"

#include "input/frame_timing.h"
#include "input/libav_handles.h"
#include "input/media_demuxer.h"
#include "input/picture_converter.h"
#include "input/picture_copy.h"
#include "input/quit_signal.h"
#include "input/video_decoder.h"

namespace vomex {
namespace {

// The packet time of the damage being placed, AV_NOPTS_VALUE once placed.
// `after`: the damaged packet follows the one of that time (a packet refused
// without a time of its own).
struct Placing {
    std::int64_t time = AV_NOPTS_VALUE;
    bool after = false;
};

// A feed at its end: drains the pictures a decoder still holds.
class EndedFeed final : public PacketFeed {
  public:
    Read next_packet(AVPacket&) override { return Read::end; }
};

void note_damage(MediaScan& scan, MediaDamage::Where where, std::string what,
                 std::int64_t time = AV_NOPTS_VALUE, Placing* placing = nullptr) {
    if (scan.damage.where != MediaDamage::Where::none) return;
    scan.damage.where = where;
    scan.damage.picture = scan.fields.size();
    scan.damage.what = std::move(what);
    if (placing != nullptr) placing->time = time;
}

// Puts the damage at the display position of the packet's time among the
// pictures delivered: those shown before it.
void place_damage(MediaScan& scan, const Placing& placing) {
    std::size_t before = 0;
    for (const std::int64_t t : scan.timestamps) {
        if (t != kNoTimestamp && (t < placing.time || (placing.after && t == placing.time))) {
            ++before;
        }
    }
    scan.damage.picture = before;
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
                  const VideoDecoder& decoder, Placing& placing) {
    const int rejected = decoder.rejected_packets() - before.rejected_packets;
    const std::string rejection =
        rejected > 0 ? "the decoder rejected " + std::to_string(rejected) + " packet" +
                           (rejected > 1 ? "s" : "") + " (" + decoder.error() + ")"
                     : "";
    const std::int64_t time = decoder.last_packet_time();
    if (decoder.log().count() > before.decoder_messages) {
        const std::string logged = decoder.log().message(before.decoder_messages);
        note_damage(scan, MediaDamage::Where::picture,
                    rejection.empty() ? logged : logged + "; " + rejection, time, &placing);
    } else if (rejected > 0) {
        note_damage(scan, MediaDamage::Where::picture, rejection, time, &placing);
    } else if (demuxer.log().count() > before.demuxer_messages) {
        note_damage(scan, MediaDamage::Where::file, demuxer.log().message(before.demuxer_messages),
                    time, &placing);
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
    if (decoded_with_errors(picture)) {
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
        note_damage(scan, MediaDamage::Where::file, "out of memory");
        return scan;
    }
    // After the first damage the scan goes on only until the pictures shown
    // before the damaged packet's are all out, to place it among them.
    // A feed that failed is not read again: the pictures the decoder holds
    // are drained instead.
    Placing placing;
    EndedFeed ended;
    PacketFeed* feed = &demuxer;
    const auto placed = [&] {
        return scan.damage.where != MediaDamage::Where::none && placing.time == AV_NOPTS_VALUE;
    };
    while (!placed() && scan_goes_on(scan, limits)) {
        const ReportCounts before = report_counts(demuxer, decoder);
        const VideoDecoder::Output output = decoder.next_picture(*feed, *picture);
        if (output == VideoDecoder::Output::feed_failed) {
            const std::int64_t own_time = demuxer.failed_packet_time();
            note_damage(scan, MediaDamage::Where::file, demuxer.error(),
                        own_time != AV_NOPTS_VALUE ? own_time : decoder.last_packet_time(),
                        &placing);
            placing.after = own_time == AV_NOPTS_VALUE;
            feed = &ended;
            continue;
        }
        note_reports(scan, before, demuxer, decoder, placing);
        if (output == VideoDecoder::Output::end) break;
        const std::int64_t shown = picture->best_effort_timestamp;
        if (placing.time != AV_NOPTS_VALUE && shown != AV_NOPTS_VALUE &&
            (shown > placing.time || (shown == placing.time && !placing.after))) {
            break;
        }
        if (!record_picture(scan, *picture)) break;
        if (limits.progress) limits.progress(static_cast<int>(scan.fields.size()));
    }
    if (placing.time != AV_NOPTS_VALUE) place_damage(scan, placing);
    // A read cut short by the quit is no damage.
    if (limits.quit != nullptr && limits.quit->raised()) scan.quit = true;
    return scan;
}

}  // namespace vomex
