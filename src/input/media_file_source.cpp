#include "input/media_file_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "input/frame_timing.h"
#include "input/libav_handles.h"
#include "input/media_demuxer.h"
#include "input/media_scan.h"
#include "input/picture_converter.h"
#include "input/picture_copy.h"
#include "input/picture_window.h"
#include "input/pulldown.h"
#include "input/video_decoder.h"

namespace vomex {
namespace {

// Decoding threads, at open and while a pass reads: one. A decoder sharing a
// picture's work between threads can lose the flag of a picture it concealed
// errors in (H.264 does, with slice threads as with frame threads).
constexpr int kDecodingThreads = 1;

// Pictures a scan that may stop early reads beyond the last frame needed: a
// frame woven from repeated fields may take its second field from the next
// picture, and the frames at the end of a partial scan are not counted.
constexpr int kPicturesBeyondNeeded = 3;

ScanLimits scan_limits(const OpenOptions& options) {
    ScanLimits limits;
    limits.quit = options.quit;
    if (options.last_frame_needed >= 0) {
        limits.pictures_wanted =
            static_cast<std::size_t>(options.last_frame_needed) + kPicturesBeyondNeeded;
    }
    limits.progress = options.progress;
    return limits;
}

std::string rate_text(Rational rate) {
    return std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

struct RateChoice {
    Rational rate;      // invalid when no candidate fits the timestamps
    std::string fault;  // what was wrong with the first candidate
};

// The first candidate rate (snapped to the MPEG-2 rate it rounds) that the
// pictures' timestamps bear out.
RateChoice choose_frame_rate(std::span<const Rational> candidates, Rational time_base,
                             const MediaScan& scan) {
    RateChoice choice;
    for (const Rational& candidate : candidates) {
        if (!candidate.valid()) continue;
        const Rational snapped = snap_to_mpeg_rate(candidate);
        const auto problem = constant_rate_fault(snapped, time_base, scan.timestamps, scan.fields);
        if (!problem) {
            choice.rate = snapped;
            return choice;
        }
        if (choice.fault.empty()) {
            choice.fault = rate_text(snapped) + " fps expected, but " + *problem;
        }
    }
    if (choice.fault.empty()) choice.fault = "no frame rate";
    return choice;
}

// The frame a damaged picture is first shown in: pictures whose fields are
// repeated make more frames than pictures.
std::size_t first_frame_showing(const MediaScan& scan, std::size_t picture) {
    const std::vector<FieldSources> frames = honour_pulldown(scan.fields);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (static_cast<std::size_t>(std::max(frames[f].top, frames[f].bottom)) >= picture)
            return f;
    }
    return frames.size();
}

// "damaged picture at frame 7: h264: error while decoding MB 3 4", "the file
// ends inside a packet at byte 51234 (frame 27)".
std::string damage_text(const MediaScan& scan) {
    const std::string frame = std::to_string(first_frame_showing(scan, scan.damage.picture));
    if (scan.damage.where == MediaDamage::Where::picture) {
        return "damaged picture at frame " + frame + ": " + scan.damage.what;
    }
    return scan.damage.what + " (frame " + frame + ")";
}

// MPEG-1 and MPEG-2 video code a fixed rate: pictures shown whole frame
// periods late were lost (a packet the demuxer could not place, dropped
// without a word), not a variable frame rate.
std::optional<std::string> lost_pictures(const AVStream& stream, Rational stated,
                                         const MediaScan& scan) {
    const AVCodecID codec = stream.codecpar->codec_id;
    if (codec != AV_CODEC_ID_MPEG1VIDEO && codec != AV_CODEC_ID_MPEG2VIDEO) return std::nullopt;
    const Rational rate = snap_to_mpeg_rate(stated);
    const auto gap = first_timestamp_gap(rate, {stream.time_base.num, stream.time_base.den},
                                         scan.timestamps, scan.fields);
    if (!gap) return std::nullopt;
    const std::size_t frame = first_frame_showing(scan, gap->picture);
    return std::to_string(gap->missing) + (gap->missing == 1 ? " picture" : " pictures") +
           " missing before frame " + std::to_string(frame) + ": the stream codes " +
           rate_text(rate) + " fps";
}

SourceInterlace interlace_of(const MediaScan& scan, bool woven) {
    // Frames woven from repeated fields are top field first, whatever the
    // pictures were.
    if (woven) return SourceInterlace::top_field_first;
    return interlace_of_pictures(scan.interlaced_pictures, scan.top_first_pictures);
}

}  // namespace

struct MediaFileSource::Reader {
    std::string path;
    MediaDemuxer demuxer;
    std::unique_ptr<VideoDecoder> decoder = std::make_unique<VideoDecoder>();
    std::vector<FieldSources> frames;  // by delivered frame number
    PictureWindow window;
    PictureConverter converter;
    FrameHandle picture{av_frame_alloc()};
    std::int32_t next_picture = 0;  // display index the decoder delivers next
};

MediaFileSource::MediaFileSource() = default;
MediaFileSource::MediaFileSource(std::span<const std::uint8_t> bytes) : memory_(bytes) {}

MediaFileSource::~MediaFileSource() {
    release();
}

int MediaFileSource::fail(int status, std::string text) {
    error_ = std::move(text);
    return status;
}

int MediaFileSource::release() {
    reader_.reset();
    info_ = SourceInfo{};
    return kStatusOk;
}

int MediaFileSource::open(std::string_view path) {
    release();
    error_.clear();
    reader_ = std::make_unique<Reader>();
    Reader& r = *reader_;
    r.path = std::string(path);
    if (memory_) r.demuxer.read_from_memory(*memory_);
    if (!r.picture) return fail(kStatusMediaCantOpen, "out of memory");
    // The file is read at open and again by the passes: a pipe or device
    // cannot give it twice (and a FIFO's open would block unheard).
    struct stat st {};
    if (!memory_ && ::stat(r.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return fail(kStatusMediaCantOpen,
                    r.path +
                        ": not a regular file, and a video file is read more than once; "
                        "send YUV4MPEG2 to -i - instead");
    }
    switch (r.demuxer.open(r.path, open_options().quit)) {
        case MediaDemuxer::Open::ok:
            break;
        case MediaDemuxer::Open::quit:
            return kStatusQuitRequested;
        case MediaDemuxer::Open::cant_open:
            return fail(kStatusMediaCantOpen, r.path + ": " + r.demuxer.error());
        case MediaDemuxer::Open::not_recognised:
            return fail(kStatusInputNotRecognised, {});
        case MediaDemuxer::Open::damaged:
            return fail(kStatusMediaDamaged, r.demuxer.error());
        case MediaDemuxer::Open::no_video:
            return fail(kStatusMediaNoVideo, {});
    }
    // A size the encoder cannot take is refused before the whole file is read.
    const AVCodecParameters& parameters = r.demuxer.parameters();
    const bool size_known = parameters.width > 0 && parameters.height > 0;
    if (size_known) {
        const int size_status = refuse_size(parameters.width, parameters.height);
        if (size_status != kStatusOk) return size_status;
    }
    // The scan decodes the pictures whole: at a reduced size or without its
    // loop filter a decoder flags fewer of the pictures it concealed errors
    // in, and damage found only while a pass reads fails that frame alone,
    // not the frames predicted from it.
    if (!r.decoder->open(parameters, kDecodingThreads)) {
        return fail(kStatusMediaNoDecoder, r.decoder->error());
    }
    MediaScan scan = scan_media(r.demuxer, *r.decoder, scan_limits(open_options()));
    if (scan.quit) return kStatusQuitRequested;
    if (!scan.unsupported_layout.empty()) {
        return fail(kStatusMediaSampleLayout, scan.unsupported_layout);
    }
    if (scan.damage.where != MediaDamage::Where::none) {
        return fail(kStatusMediaDamaged, damage_text(scan));
    }
    if (scan.frame_repetition) {
        return fail(kStatusMediaVariableRate, "pictures flagged to be shown two or three times");
    }
    if (scan.fields.empty()) return fail(kStatusMediaNoFrames, {});
    const int size_status = refuse_size(scan.width, scan.height);
    if (size_status != kStatusOk) return size_status;
    return settle_frames(scan);
}

int MediaFileSource::refuse_size(int width, int height) {
    const int status = open_size_status(width, height);
    if (status == kStatusOk) return status;
    // The setup's message names the size and how to meet the limits.
    info_.width = width;
    info_.height = height;
    return fail(status, std::to_string(width) + "x" + std::to_string(height));
}

int MediaFileSource::settle_frames(const MediaScan& scan) {
    Reader& r = *reader_;
    const AVStream& stream = r.demuxer.stream();
    const Rational time_base{stream.time_base.num, stream.time_base.den};
    // The rate the coded stream states first (for pulled-down MPEG-2 the
    // display's rate, which the repeated fields are counted in), then the
    // container's; the timestamps must bear the one taken out.
    const auto [stated_num, stated_den] = r.decoder->stated_frame_rate();
    const Rational candidates[] = {{stated_num, stated_den},
                                   {stream.avg_frame_rate.num, stream.avg_frame_rate.den},
                                   {stream.r_frame_rate.num, stream.r_frame_rate.den}};
    const RateChoice choice = choose_frame_rate(candidates, time_base, scan);
    const Rational rate = choice.rate;
    if (!rate.valid()) {
        if (const auto gap = lost_pictures(stream, {stated_num, stated_den}, scan)) {
            return fail(kStatusMediaDamaged, *gap);
        }
        return fail(kStatusMediaVariableRate, choice.fault);
    }

    std::int64_t fields = 0;
    for (const PictureFields& f : scan.fields) fields += f.repeat_first_field ? 3 : 2;
    const double field_period = 0.5 * static_cast<double>(rate.den) / static_cast<double>(rate.num);
    // A scan that stopped early has not seen where the video ends.
    const auto stated = scan.stopped_early ? std::optional<double>() : r.demuxer.stated_duration();
    if (stated) {
        const std::int64_t start =
            stream.start_time != AV_NOPTS_VALUE ? stream.start_time : scan.timestamps.front();
        const double lead =
            scan.timestamps.front() == kNoTimestamp
                ? 0.0
                : static_cast<double>(scan.timestamps.front() - start) * av_q2d(stream.time_base);
        const double shown = lead + static_cast<double>(fields) * field_period;
        if (shown < *stated - 3.0 * field_period) {
            char text[96];
            std::snprintf(text, sizeof text, "the video ends after %.3f s of the %.3f s it states",
                          shown, *stated);
            return fail(kStatusMediaDamaged, text);
        }
    }

    const bool woven = any_repeated_field(scan.fields);
    r.frames = honour_pulldown(scan.fields);
    // The last frame of a partial scan may lack the field of a picture not read.
    if (scan.stopped_early && r.frames.size() > 1) r.frames.pop_back();
    if (r.frames.size() > static_cast<std::size_t>(INT32_MAX)) {
        return fail(kStatusMediaDamaged, "too many frames");
    }
    info_.width = scan.width;
    info_.height = scan.height;
    info_.source_frame_count = static_cast<int>(r.frames.size());
    info_.frame_count_known = true;
    info_.frame_count_is_lower_bound = scan.stopped_early;
    info_.frame_rate_num = static_cast<int>(rate.num);
    info_.frame_rate_den = static_cast<int>(rate.den);
    info_.interlace = interlace_of(scan, woven);
    if (!scan.timestamps.empty() && scan.timestamps.front() != kNoTimestamp) {
        info_.first_frame_seconds =
            static_cast<double>(scan.timestamps.front()) * av_q2d(stream.time_base);
    }
    // The container's ratio overrides the coded stream's, as players do.
    AVRational sar = stream.sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) sar = stream.codecpar->sample_aspect_ratio;
    if (sar.num > 0 && sar.den > 0) {
        info_.sample_aspect_num = sar.num;
        info_.sample_aspect_den = sar.den;
    }
    // The scan left the decoder at the end: the first frame starts it again.
    r.next_picture = static_cast<std::int32_t>(scan.fields.size());
    return kStatusOk;
}

bool MediaFileSource::restart() {
    Reader& r = *reader_;
    r.window.clear();
    r.next_picture = 0;
    if (r.demuxer.open(r.path) != MediaDemuxer::Open::ok) {
        error_ = r.path + ": " + r.demuxer.error();
        return false;
    }
    r.decoder = std::make_unique<VideoDecoder>();
    if (!r.decoder->open(r.demuxer.parameters(), kDecodingThreads)) {
        error_ = r.decoder->error();
        return false;
    }
    return true;
}

bool MediaFileSource::decode_until(std::int32_t top, std::int32_t bottom) {
    Reader& r = *reader_;
    const auto missing = [&](std::int32_t index) { return r.window.find(index) == nullptr; };
    if (!missing(top) && !missing(bottom)) return true;
    const std::int32_t first =
        std::min(missing(top) ? top : bottom, missing(bottom) ? bottom : top);
    if (first < r.next_picture && !restart()) return false;
    while (missing(top) || missing(bottom)) {
        const int rejected_before = r.decoder->rejected_packets();
        const int decoder_logged = r.decoder->log().count();
        const int demuxer_logged = r.demuxer.log().count();
        switch (r.decoder->next_picture(r.demuxer, *r.picture)) {
            case VideoDecoder::Output::picture:
                break;
            case VideoDecoder::Output::end:
                error_ = "the file ends before picture " + std::to_string(r.next_picture);
                return false;
            case VideoDecoder::Output::feed_failed:
                error_ = "picture " + std::to_string(r.next_picture) + ": " + r.demuxer.error();
                return false;
        }
        const std::int32_t index = r.next_picture++;
        if (r.picture->width != info_.width || r.picture->height != info_.height) {
            error_ = "picture " + std::to_string(index) + " has another size";
            return false;
        }
        // The same signals as the scan at open, for a file changed since.
        std::string damage;
        if (decoded_with_errors(*r.picture)) {
            damage = "decoded with errors";
        } else if (r.decoder->log().count() > decoder_logged) {
            damage = r.decoder->log().message(decoder_logged);
        } else if (r.decoder->rejected_packets() > rejected_before) {
            damage = "the decoder rejected a packet (" + r.decoder->error() + ")";
        } else if (r.demuxer.log().count() > demuxer_logged) {
            damage = r.demuxer.log().message(demuxer_logged);
        }
        if (!damage.empty()) {
            // Not kept: a frame that needs it fails too.
            if (index != top && index != bottom) continue;
            error_ = "damaged picture " + std::to_string(index) + ": " + damage;
            return false;
        }
        // Pictures well before the ones needed (a start further on) are not kept.
        if (index + 2 < first) continue;
        AVFrame& kept = r.window.store(index, top, bottom);
        if (is_plain_yuv420(r.picture->format)) {
            av_frame_unref(&kept);
            if (av_frame_ref(&kept, r.picture.get()) < 0) {
                error_ = "out of memory";
                return false;
            }
        } else if (!r.converter.convert(*r.picture, kept)) {
            error_ = "picture " + std::to_string(index) + ": can't convert it to 4:2:0";
            return false;
        }
    }
    return true;
}

int MediaFileSource::get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    if (!reader_ || reader_->frames.empty()) return fail(kStatusFrameNotDecoded, "no input open");
    const std::vector<FieldSources>& frames = reader_->frames;
    if (n < 0 || static_cast<std::size_t>(n) >= frames.size()) {
        return fail(kStatusFrameNotDecoded,
                    "frame " + std::to_string(n) + " of " + std::to_string(frames.size()));
    }
    const FieldSources sources = frames[static_cast<std::size_t>(n)];
    if (!decode_until(sources.top, sources.bottom)) {
        return fail(kStatusFrameNotDecoded, "frame " + std::to_string(n) + ": " + error_);
    }
    const PictureWindow& window = reader_->window;
    copy_woven_frame(*window.find(sources.top), *window.find(sources.bottom),
                     {info_.width, info_.height, 0, 0}, {y, u, v});
    return kStatusOk;
}

}  // namespace vomex
