/*
 * Plans how a source picture and frame rate become a DVD-Video stream, without changing the
 * settings. plan_dvd_target first decides between fields and frames, because the rate decision,
 * the crop alignment and the framing all depend on it. It then settles the rate, crops, fits the
 * cropped area into the frame with bars where needed, and describes the result in one line of
 * text. A refusal is carried in the plan's status and detail and ends the planning early, so the
 * other members of a refused plan may be unset.
 */
#include "config/dvd_target.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "config/output_kind.h"
#include "config/settings_derivation.h"
#include "config/setup_status.h"

namespace vomex {
namespace {

constexpr double kFourThree = 4.0 / 3.0;
constexpr double kSixteenNine = 16.0 / 9.0;
// Between the two, the nearer one in ratio (their geometric mean) takes the
// picture, so the bars stay as small as they can be.
const double kAspectSplit = std::sqrt(kFourThree * kSixteenNine);

// Luma samples along one side of a macroblock. Bars that end on this grid keep the sharp edge
// between picture and black out of the blocks.
constexpr int kMacroblock = 16;

// MPEG-2 frame_rate_code values.
constexpr int kRate23976 = 1;
constexpr int kRate24 = 2;
constexpr int kRate25 = 3;
constexpr int kRate2997 = 4;
constexpr int kRate30 = 5;
constexpr int kRate50 = 6;
constexpr int kRate5994 = 7;

}  // namespace

// Three decimals are always printed, so the text contains a point. That point stops the loop
// before it reaches zeros of the whole number: 100.000 becomes "100." and then "100".
std::string frame_rate_text(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", rate);
    std::string s = text;
    // 25.000 -> 25, 29.970 -> 29.97, 23.976 stays.
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

namespace {

std::string size_text(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Outcome of decide_rate. With a status other than kSetupOk only detail has meaning; otherwise
// num/den is the rate to code at, and warning may be empty.
struct RateDecision {
    int status = kSetupOk;
    std::string detail;
    int num = 0;
    int den = 1;
    bool pulldown = false;
    std::string warning;
};

// The leading ": " lets the detail be appended directly to a status message; refuse_geometry does
// the same.
RateDecision refuse_rate(std::string detail) {
    RateDecision d;
    d.status = kStatusDvdFrameRate;
    d.detail = ": " + std::move(detail);
    return d;
}

// The source's rate on the target system: kept, relabelled at 1000/1001 of
// itself (24.00, 30.00), or refused with what to do instead. A relabelled rate is
// said only for an elementary stream: a program stream slows its audio
// itself, while the audio for an elementary stream is the user's to slow.
RateDecision decide_rate(const DvdSystemLimits& target, const SourceGeometry& g, bool interlaced,
                         bool program_stream) {
    const double rate = frame_rate_of(g.frame_rate_num, g.frame_rate_den);
    const int code = frame_rate_code_for(rate);
    const std::string shown = frame_rate_text(rate) + " fps";
    RateDecision d;
    // The system's own rate is the starting answer, so the branches that keep it or relabel to it
    // return d as it is.
    d.num = target.frame_rate_num;
    d.den = target.frame_rate_den;
    if (code == target.frame_rate_code) return d;
    const std::string slower =
        "the running time grows by 0.1 %, so the audio must be slowed the same way";
    // NTSC has two extra ways in: 30 fps relabelled as 29.97, and progressive film carried by
    // pulldown. PAL has neither and goes straight on to the refusals.
    if (target.system == DvdSystem::ntsc) {
        if (code == kRate30) {
            if (!program_stream) {
                d.warning = "-dvd ntsc codes the 30 fps source at 29.97 fps: " + slower;
            }
            return d;
        }
        const bool film = code == kRate23976 || code == kRate24;
        if (film && !interlaced) {
            // The film's own rate is stored, not the 29.97 it displays at; the pulldown flag
            // accounts for the difference.
            d.num = 24000;
            d.den = 1001;
            d.pulldown = true;
            // A 23.976 source already runs at the coded rate, so only a 24.000 one grows longer
            // and needs the warning.
            if (code == kRate24 && !program_stream) {
                d.warning =
                    "-dvd ntsc codes the 24 fps source at 23.976 fps with 3:2 pulldown: " + slower;
            }
            return d;
        }
        if (film) {
            return refuse_rate(shown +
                               " interlaced has no NTSC form: deinterlace it "
                               "(ffmpeg -vf yadif) for 3:2 pulldown");
        }
    }
    const int double_rate = target.system == DvdSystem::pal ? kRate50 : kRate5994;
    // 50 or 59.94 progressive frames can be halved or woven into fields, so this refusal names
    // both ways. An interlaced source at such a rate gets the general refusal below.
    if (code == double_rate && !interlaced) {
        const bool pal = target.system == DvdSystem::pal;
        const std::string half = pal ? "25" : "29.97";
        return refuse_rate(shown + " progressive: make it " + half +
                           " fps (ffmpeg -vf fps=" + (pal ? "25" : "30000/1001") +
                           ") or interlaced (-vf tinterlace=interleave_top)");
    }
    // These flags serve only the hint that ends the refusal: a rate known to the other system
    // suggests switching to it.
    const bool pal_rate = code == kRate25;
    const bool ntsc_rate =
        code == kRate23976 || code == kRate24 || code == kRate2997 || code == kRate30;
    std::string other;
    if (target.system == DvdSystem::pal && ntsc_rate) other = ", or use -dvd ntsc";
    if (target.system == DvdSystem::ntsc && pal_rate) other = ", or use -dvd pal";
    const bool pal = target.system == DvdSystem::pal;
    return refuse_rate(shown + " is not " + (pal ? "a PAL" : "an NTSC") +
                       " rate: convert it (ffmpeg -vf fps=" + (pal ? "25" : "30000/1001") + ")" +
                       other);
}

// The display aspect the user states with -aspectratio (1:1 means square
// samples), else the source's own.
double source_aspect(const EncoderSettings& s, const SourceGeometry& g, const PictureArea& crop) {
    // A stated aspect describes the picture that is left after cropping, so the crop size matters
    // only for the 1:1 case, where 640x480 gives 4:3.
    if (s.aspect_origin == AspectOrigin::given) {
        switch (s.aspect_ratio_code) {
            case 2:
                return kFourThree;
            case 3:
                return kSixteenNine;
            case 4:
                return 2.21;
            default:
                return display_aspect(crop.width, crop.height, 1, 1);
        }
    }
    return display_aspect(crop.width, crop.height, g.sample_aspect_num, g.sample_aspect_den);
}

// The extent of the picture along a barred side of `full` samples whose exact
// extent is `exact`: on whole macroblocks when that is within the aspect
// tolerance, else on the alignment the planes need.
int barred_extent(double exact, int full, int alignment) {
    // For example, a 2.21 picture in a 16:9 frame of 576 lines needs 463.35 lines. The nearest
    // whole macroblocks give 464, only 0.14 % off, so 464 is used.
    const int on_macroblocks = static_cast<int>(std::lround(exact / kMacroblock)) * kMacroblock;
    if (on_macroblocks > 0 && on_macroblocks <= full &&
        std::fabs(on_macroblocks - exact) <= kAspectTolerance * exact) {
        return on_macroblocks;
    }
    // A 2.35 picture in 480 lines needs 363.1 lines; 368 would be 1.3 % off, so an alignment of 2
    // gives 364 instead. The clamp keeps a very narrow or flat picture from shrinking to nothing.
    const int aligned = static_cast<int>(std::lround(exact / alignment)) * alignment;
    return std::clamp(aligned, alignment, full);
}

// Where the first bar ends: on a macroblock edge when both bars can be whole
// macroblocks, else the middle on the alignment.
int first_bar(int full, int extent, int alignment) {
    const int bars = full - extent;
    // The split is in whole macroblocks, so an odd count leaves the larger bar last: 112 lines
    // become 48 above and 64 below, while 96 become 48 and 48.
    if (bars % kMacroblock == 0) return bars / (2 * kMacroblock) * kMacroblock;
    // With 116 lines of bars, an alignment of 2 gives 58 and 58, and an alignment of 4 gives 56
    // above and 60 below.
    return bars / (2 * alignment) * alignment;
}

// Where the picture sits in the DVD frame and which aspect code the stream carries. The picture
// fills the whole frame unless one side is barred.
struct Framing {
    int aspect_code = 3;
    PictureArea picture;
    const char* fitting = "";  // "", " letterboxed", " pillarboxed"
};

Framing frame_picture(double aspect, int width, int height, bool by_fields) {
    Framing f;
    f.picture = {0, 0, width, height};
    // In 4:2:0 a chroma row covers two luma rows, and with fields each field needs whole chroma
    // rows of its own, hence multiples of 4. Columns are not split by fields, so 2 is enough for
    // them.
    const int row_alignment = by_fields ? 4 : 2;
    const int code = dvd_aspect_code_of(aspect);
    // An aspect close enough to 4:3 or 16:9 fills the frame without bars; the small distortion is
    // accepted.
    if (code != 0) {
        f.aspect_code = code;
        return f;
    }
    // The split lies at about 1.54. A 1.5 picture goes into a 4:3 frame and is letterboxed, and a
    // 1.6 picture goes into a 16:9 frame and is pillarboxed.
    f.aspect_code = aspect > kAspectSplit ? 3 : 2;
    const double frame_aspect = f.aspect_code == 3 ? kSixteenNine : kFourThree;
    if (aspect > frame_aspect) {
        f.picture.height = barred_extent(height * frame_aspect / aspect, height, row_alignment);
        f.picture.y = first_bar(height, f.picture.height, row_alignment);
        f.fitting = " letterboxed";
    } else {
        f.picture.width = barred_extent(width * aspect / frame_aspect, width, 2);
        f.picture.x = first_bar(width, f.picture.width, 2);
        f.fitting = " pillarboxed";
    }
    return f;
}

// Returns the status it stores, so that crop_area can refuse in a single return statement.
int refuse_geometry(DvdPlan& plan, std::string detail) {
    plan.status = kStatusDvdPicture;
    plan.detail = ": " + std::move(detail);
    return plan.status;
}

// The kept area of the source after -crop; 0 or a refusal in plan.
int crop_area(const EncoderSettings& s, const SourceGeometry& g, bool by_fields, DvdPlan& plan) {
    // The binding fixes the order of the four crop values: left, top, right, bottom.
    const auto& [left, top, right, bottom] = s.crop;
    const int vertical = by_fields ? 4 : 2;
    // Odd values would cut through a chroma sample. With fields, a top or bottom crop must also
    // remove whole chroma rows from both fields.
    if (left % 2 != 0 || right % 2 != 0 || top % vertical != 0 || bottom % vertical != 0) {
        return refuse_geometry(
            plan, "-crop takes even values" +
                      std::string(by_fields ? ", and multiples of 4 at top and bottom of "
                                              "interlaced pictures"
                                            : ""));
    }
    if (g.height % vertical != 0) {
        return refuse_geometry(plan, "an interlaced source needs a height that is a multiple of 4");
    }
    PictureArea& c = plan.scale.crop;
    c = {left, top, g.width - left - right, g.height - top - bottom};
    // Also catches crops larger than the source, whose width or height comes out zero or negative:
    // 400 off each side of 720 leaves -80.
    if (c.width < 16 || c.height < 16) {
        return refuse_geometry(plan, "-crop " + std::to_string(left) + "," + std::to_string(top) +
                                         "," + std::to_string(right) + "," +
                                         std::to_string(bottom) + " leaves no picture of the " +
                                         size_text(g.width, g.height) + " source");
    }
    return kSetupOk;
}

std::string fields_text(const DvdPlan& plan, bool from_source) {
    // Pulldown is tested first because such a stream is progressive too and would otherwise be
    // described without its cadence.
    if (plan.pulldown) return "progressive, 3:2 pulldown";
    if (!plan.interlaced) return "progressive";
    std::string text = plan.field_order == FieldOrder::top ? "interlaced TFF" : "interlaced BFF";
    return from_source ? text + " from the source" : text;
}

}  // namespace

// Relies on the table holding PAL first and NTSC second. Any value other than ntsc gets the PAL
// limits.
const DvdSystemLimits& dvd_limits(DvdSystem system) {
    return system == DvdSystem::ntsc ? kDvdSystems[1] : kDvdSystems[0];
}

// Only trailing blanks are dropped, so "PAL " is accepted and " PAL" is not.
std::optional<DvdSystem> dvd_system_from_name(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    while (!lower.empty() && (lower.back() == ' ' || lower.back() == '\t')) lower.pop_back();
    if (lower == "pal") return DvdSystem::pal;
    if (lower == "ntsc") return DvdSystem::ntsc;
    return std::nullopt;
}

// A sample aspect with a zero or negative part counts as unknown and is taken as square. For
// example, 720x576 with 16:15 samples gives 768/576, which is 4:3. A height of 0 or less returns 0
// instead of dividing by it.
double display_aspect(int width, int height, int sar_num, int sar_den) {
    if (height <= 0) return 0.0;
    const double sar = sar_num > 0 && sar_den > 0 ? static_cast<double>(sar_num) / sar_den : 1.0;
    return static_cast<double>(width) * sar / height;
}

// Returns 2 for 4:3 and 3 for 16:9, or 0 when neither is close enough. The difference is measured
// relative to the target aspect, so both have the same tolerance in proportion.
int dvd_aspect_code_of(double aspect) {
    // An aspect exactly kAspectTolerance off (704x400 against 16:9) still
    // counts, whatever the rounding.
    constexpr double kBound = kAspectTolerance + 1e-9;
    if (std::fabs(aspect / kFourThree - 1.0) <= kBound) return 2;
    if (std::fabs(aspect / kSixteenNine - 1.0) <= kBound) return 3;
    return 0;
}

// The values are matched by position, so their order must follow the members of SourceGeometry.
SourceGeometry geometry_of(const SourceInfo& info) {
    return {
        info.width,          info.height,         info.sample_aspect_num, info.sample_aspect_den,
        info.frame_rate_num, info.frame_rate_den, info.interlace};
}

// Check status before using the plan. Warnings gathered before a refusal stay in it.
DvdPlan plan_dvd_target(const EncoderSettings& s, const SourceGeometry& g) {
    DvdPlan plan;
    const DvdSystemLimits& target = dvd_limits(s.dvd);

    // Fields: the source's stated order decides; a source that states none
    // keeps what the user asked for.
    const bool source_fields = g.interlace == SourceInterlace::top_field_first ||
                               g.interlace == SourceInterlace::bottom_field_first ||
                               g.interlace == SourceInterlace::mixed;
    // A source that states it is progressive overrides -interlaced, and one that states fields is
    // coded interlaced even without the option.
    plan.interlaced = source_fields || (g.interlace == SourceInterlace::unknown && s.interlaced);
    // Starts from the user's order, which remains in force for mixed sources and for those that
    // state nothing; a definite source order replaces it.
    plan.field_order = s.field_order;
    if (g.interlace == SourceInterlace::top_field_first) plan.field_order = FieldOrder::top;
    if (g.interlace == SourceInterlace::bottom_field_first) plan.field_order = FieldOrder::bottom;
    if (s.interlaced && g.interlace == SourceInterlace::progressive) {
        plan.warnings.push_back(
            "-interlaced: the source is progressive, so -dvd codes it "
            "progressive");
    }
    if (g.interlace == SourceInterlace::mixed) {
        plan.warnings.push_back("the source mixes top-first and bottom-first pictures; coded " +
                                std::string(plan.field_order == FieldOrder::top ? "TFF" : "BFF"));
    }

    // Needs plan.interlaced to be settled, since film and doubled rates are treated differently
    // with fields. The output path tells whether the audio warning applies.
    const RateDecision rate =
        decide_rate(target, g, plan.interlaced, names_program_stream(s.output_path));
    if (rate.status != kSetupOk) {
        plan.status = rate.status;
        plan.detail = rate.detail;
        return plan;
    }
    plan.frame_rate_num = rate.num;
    plan.frame_rate_den = rate.den;
    plan.pulldown = rate.pulldown || s.pulldown;
    if (!rate.warning.empty()) plan.warnings.push_back(rate.warning);

    // crop_area has already put the refusal into the plan. It must run before the framing, which
    // takes its aspect from the cropped area.
    if (crop_area(s, g, plan.interlaced, plan) != kSetupOk) return plan;
    const int height = target.height;
    const Framing framing =
        frame_picture(source_aspect(s, g, plan.scale.crop), s.dvd_width, height, plan.interlaced);
    plan.aspect_ratio_code = framing.aspect_code;
    ScaleGeometry& scale = plan.scale;
    scale.source_width = g.width;
    scale.source_height = g.height;
    scale.frame_width = s.dvd_width;
    scale.frame_height = height;
    scale.picture = framing.picture;
    // Lets the scaler treat the two fields separately, in step with the alignment of 4 rows used
    // for the crop and the bars.
    scale.by_fields = plan.interlaced;
    // Samples of the frame: its display aspect over its size.
    const double frame_aspect = framing.aspect_code == 3 ? kSixteenNine : kFourThree;
    // The sample aspect is kept in thousandths: a 16:9 frame of 720x576 gives 1422/1000, and a 4:3
    // frame of 720x480 gives 889/1000.
    scale.sample_aspect_num =
        static_cast<int>(std::lround(frame_aspect * height * 1000.0 / s.dvd_width));
    scale.sample_aspect_den = 1000;

    // The crop is compared with the picture area, not with the frame, so a source that only gains
    // bars is still reported as not scaled.
    const bool scaled =
        scale.crop.width != scale.picture.width || scale.crop.height != scale.picture.height;
    const char* aspect = framing.aspect_code == 3 ? "16:9" : "4:3";
    plan.target_text = "DVD " + std::string(target.name) + ", " +
                       size_text(scale.frame_width, scale.frame_height) + " " + aspect +
                       framing.fitting + " from " + size_text(g.width, g.height) +
                       (scale.crop.width != g.width || scale.crop.height != g.height
                            ? " cropped to " + size_text(scale.crop.width, scale.crop.height)
                            : std::string()) +
                       (scaled ? " (scaled)" : " (not scaled)") + ", " +
                       fields_text(plan, source_fields);
    // The rate is mentioned only when the fraction differs from the source's: 24/1 coded as
    // 24000/1001 adds "23.976 fps from 24".
    if (rate.num != g.frame_rate_num || rate.den != g.frame_rate_den) {
        plan.target_text += ", " + frame_rate_text(frame_rate_of(rate.num, rate.den)) +
                            " fps from " +
                            frame_rate_text(frame_rate_of(g.frame_rate_num, g.frame_rate_den));
    }
    return plan;
}

}  // namespace vomex
