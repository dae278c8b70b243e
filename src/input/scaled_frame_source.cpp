#include "input/scaled_frame_source.h"

#include <cstring>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "input/libav_handles.h"

namespace vomex {
namespace {

// The horizontal pass over every source row is most of the cost, and it
// grows with the filter's width. Bicubic luma keeps the detail of a 1080-line
// source brought down to 576 lines with three quarters of Lanczos' taps;
// bilinear chroma, narrower still, is not seen in 4:2:0 chroma that the
// coding then quantises. Without accurate rounding the vertical pass takes
// libswscale's fast SIMD path, within one level of the exact rounding.
constexpr int kScaleFlags = SWS_BICUBLIN;

// Chroma positions in 1/256 of a luma sample (libswscale's unit): left-sited
// horizontally; vertically centred in a frame, a quarter (top field) or three
// quarters (bottom field) of the way in a field.
constexpr int kChromaLeft = 0;
constexpr int kChromaCentred = 128;
constexpr int kChromaTopField = 64;
constexpr int kChromaBottomField = 192;

constexpr std::uint8_t kBlackLuma = 16;
constexpr std::uint8_t kBlackChroma = 128;

SwsContext* make_scaler(int src_w, int src_h, int dst_w, int dst_h, int v_chroma) {
    SwsContext* context = sws_alloc_context();
    if (context == nullptr) return nullptr;
    const bool ok = av_opt_set_int(context, "srcw", src_w, 0) >= 0 &&
                    av_opt_set_int(context, "srch", src_h, 0) >= 0 &&
                    av_opt_set_int(context, "src_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
                    av_opt_set_int(context, "dstw", dst_w, 0) >= 0 &&
                    av_opt_set_int(context, "dsth", dst_h, 0) >= 0 &&
                    av_opt_set_int(context, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
                    av_opt_set_int(context, "sws_flags", kScaleFlags, 0) >= 0 &&
                    av_opt_set_int(context, "src_h_chr_pos", kChromaLeft, 0) >= 0 &&
                    av_opt_set_int(context, "dst_h_chr_pos", kChromaLeft, 0) >= 0 &&
                    av_opt_set_int(context, "src_v_chr_pos", v_chroma, 0) >= 0 &&
                    av_opt_set_int(context, "dst_v_chr_pos", v_chroma, 0) >= 0 &&
                    sws_init_context(context, nullptr, nullptr) >= 0;
    if (!ok) {
        sws_freeContext(context);
        return nullptr;
    }
    return context;
}

// Three planes of one picture with their row pitches.
struct Planes {
    std::uint8_t* data[3];
    int pitch[3];
};

// The area's top-left corner in each plane.
Planes offset_planes(Planes p, const PictureArea& area) {
    p.data[0] += static_cast<std::ptrdiff_t>(area.y) * p.pitch[0] + area.x;
    for (int k = 1; k < 3; ++k) {
        p.data[k] += static_cast<std::ptrdiff_t>(area.y / 2) * p.pitch[k] + area.x / 2;
    }
    return p;
}

// Field 0 (top) or 1 (bottom) of a woven picture: every other row.
Planes field_planes(Planes p, int field) {
    for (int k = 0; k < 3; ++k) {
        p.data[k] += static_cast<std::ptrdiff_t>(field) * p.pitch[k];
        p.pitch[k] *= 2;
    }
    return p;
}

}  // namespace

struct ScaledFrameSource::Scalers {
    // One for a progressive picture; top and bottom field otherwise.
    std::unique_ptr<SwsContext, ScalerFreer> pass[2];
};

ScaledFrameSource::ScaledFrameSource(std::unique_ptr<FrameSource> inner,
                                     const ScaleGeometry& geometry)
    : inner_(std::move(inner)), geometry_(geometry), scalers_(std::make_unique<Scalers>()) {
    info_ = inner_->info();
    info_.width = geometry.frame_width;
    info_.height = geometry.frame_height;
    info_.sample_aspect_num = geometry.sample_aspect_num;
    info_.sample_aspect_den = geometry.sample_aspect_den;
    const auto luma = static_cast<std::size_t>(geometry.source_width) *
                      static_cast<std::size_t>(geometry.source_height);
    source_frame_.resize(luma + luma / 2);
    const PictureArea& c = geometry.crop;
    const PictureArea& p = geometry.picture;
    if (geometry.by_fields) {
        scalers_->pass[0].reset(
            make_scaler(c.width, c.height / 2, p.width, p.height / 2, kChromaTopField));
        scalers_->pass[1].reset(
            make_scaler(c.width, c.height / 2, p.width, p.height / 2, kChromaBottomField));
    } else {
        scalers_->pass[0].reset(make_scaler(c.width, c.height, p.width, p.height, kChromaCentred));
    }
}

ScaledFrameSource::~ScaledFrameSource() = default;

int ScaledFrameSource::open(std::string_view path) {
    const int status = inner_->open(path);
    return status != kStatusOk ? status : check_inner_size();
}

int ScaledFrameSource::reopen(std::string_view path) {
    const int status = inner_->reopen(path);
    return status != kStatusOk ? status : check_inner_size();
}

int ScaledFrameSource::check_inner_size() {
    const SourceInfo& inner = inner_->info();
    if (inner.width == geometry_.source_width && inner.height == geometry_.source_height) {
        return kStatusOk;
    }
    error_ = "the input's picture size changed";
    return kStatusFrameNotDecoded;
}

int ScaledFrameSource::release() {
    return inner_->release();
}

std::string_view ScaledFrameSource::error_text() const {
    return error_.empty() ? inner_->error_text() : std::string_view(error_);
}

int ScaledFrameSource::get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    error_.clear();
    const int sw = geometry_.source_width;
    const int sh = geometry_.source_height;
    std::uint8_t* sy = source_frame_.data();
    std::uint8_t* su = sy + static_cast<std::ptrdiff_t>(sw) * sh;
    std::uint8_t* sv = su + static_cast<std::ptrdiff_t>(sw / 2) * (sh / 2);
    const int status = inner_->get_frame(n, sy, su, sv);
    if (status != kStatusOk) return status;
    if (!scalers_->pass[0] || (geometry_.by_fields && !scalers_->pass[1])) {
        error_ = "frame " + std::to_string(n) + ": the scaler could not be set up";
        return kStatusFrameNotDecoded;
    }

    const int fw = geometry_.frame_width;
    const int fh = geometry_.frame_height;
    const PictureArea& p = geometry_.picture;
    // Only the bars need black; the picture area is written whole below.
    if (p.width != fw || p.height != fh) {
        std::memset(y, kBlackLuma, static_cast<std::size_t>(fw) * fh);
        const auto chroma = static_cast<std::size_t>(fw / 2) * (fh / 2);
        std::memset(u, kBlackChroma, chroma);
        std::memset(v, kBlackChroma, chroma);
    }
    const Planes source = offset_planes({{sy, su, sv}, {sw, sw / 2, sw / 2}}, geometry_.crop);
    const Planes frame = offset_planes({{y, u, v}, {fw, fw / 2, fw / 2}}, p);
    const int passes = geometry_.by_fields ? 2 : 1;
    const int rows = geometry_.by_fields ? geometry_.crop.height / 2 : geometry_.crop.height;
    for (int field = 0; field < passes; ++field) {
        const Planes from = geometry_.by_fields ? field_planes(source, field) : source;
        const Planes to = geometry_.by_fields ? field_planes(frame, field) : frame;
        const int written = sws_scale(scalers_->pass[field].get(), from.data, from.pitch, 0, rows,
                                      to.data, to.pitch);
        if (written <= 0) {
            error_ = "frame " + std::to_string(n) + ": scaling failed";
            return kStatusFrameNotDecoded;
        }
    }
    return kStatusOk;
}

}  // namespace vomex
