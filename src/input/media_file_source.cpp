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

// Decoding threads: as many as libavcodec likes for the scan at open, which
// nothing else waits on; one while a pass reads, beside the encoder.
constexpr int kScanThreads = 0;
constexpr int kReadThreads = 1;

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
    if (!r.picture) return fail(kStatusMediaCantOpen, "out of memory");
    // The file is read at open and again by the passes: a pipe or device
    // cannot give it twice (and a FIFO's open would block unheard).
    struct stat st {};
    if (::stat(r.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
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
    // The scan needs the pictures' number, flags and timestamps, not their
    // samples: it may decode at a reduced size when the full one is known.
    if (!r.decoder->open(parameters, kScanThreads,
                         size_known ? VideoDecoder::Use::structure : VideoDecoder::Use::pictures)) {
        return fail(kStatusMediaNoDecoder, r.decoder->error());
    }
    MediaScan scan = scan_media(r.demuxer, *r.decoder, scan_limits(open_options()));
    if (scan.quit) return kStatusQuitRequested;
    if (!scan.unsupported_layout.empty()) {
        return fail(kStatusMediaSampleLayout, scan.unsupported_layout);
    }
    if (!scan.damage.empty()) return fail(kStatusMediaDamaged, scan.damage);
    if (scan.frame_repetition) {
        return fail(kStatusMediaVariableRate, "pictures flagged to be shown two or three times");
    }
    if (scan.fields.empty()) return fail(kStatusMediaNoFrames, {});
    if (const int shift = r.decoder->lowres(); shift > 0) {
        if (scan.width != AV_CEIL_RSHIFT(parameters.width, shift) ||
            scan.height != AV_CEIL_RSHIFT(parameters.height, shift)) {
            return fail(kStatusMediaDamaged, "the pictures are not the size the file states");
        }
        scan.width = parameters.width;
        scan.height = parameters.height;
    }
    const int size_status = refuse_size(scan.width, scan.height);
    if (size_status != kStatusOk) return size_status;
    return settle_frames(scan);
}

int MediaFileSource::refuse_size(int width, int height) {
    const int status = check_picture_size(width, height);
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
    if (!rate.valid()) return fail(kStatusMediaVariableRate, choice.fault);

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
    if (!r.decoder->open(r.demuxer.parameters(), kReadThreads)) {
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
