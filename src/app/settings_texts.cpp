#include "app/settings_texts.h"

#include <cstdio>

#include "app/controls.h"
#include "config/matrix_catalogue.h"

namespace vomex {
namespace {

const char* yes_no(bool value) {
    return value ? "yes" : "no";
}

const char* profile_text(int profile) {
    if (profile == 1) return "fast";
    if (profile == 4) return "best";
    // Profiles 2 and 3 share the label, and so does an unrecognised name,
    // which searches at the level of profile 3.
    return "normal";
}

const char* aspect_text(int code) {
    switch (code) {
        case 1:
            return "1:1";
        case 2:
            return "4:3";
        case 4:
            return "2.21:1";
        default:
            return "16:9";
    }
}

}  // namespace

std::string gop_setting_text(const EncoderSettings& s) {
    std::string text;
    if (s.gop_auto) {
        text = "auto";
    } else {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%2d-%1d", s.gop_length, s.b_frames);
        text = buffer;
    }
    if (s.closed_gops) text += ", closed";
    return text;
}

void show_settings(const EncoderSettings& s, StatusWindow& window) {
    namespace c = control;
    const bool one_pass = s.pass_count == 1;
    window.set_text(c::kInputFile, s.input_path);
    window.set_text(c::kOutputFile, s.output_path);
    window.set_text(c::kBitrate, one_pass ? "NA" : std::to_string(s.bitrate / 1000));
    window.set_text(c::kMaxBitrate,
                    one_pass && s.cq_mode ? "NA" : std::to_string(s.max_bitrate / 1000));
    // The quality tools ride on any speed profile, so they share its field.
    window.set_text(c::kProfile,
                    std::string(profile_text(s.profile)) + (s.quality_tools ? ", hq" : ""));
    window.set_text(c::kAspect, std::string(aspect_text(s.aspect_ratio_code)) +
                                    (s.aspect_origin == AspectOrigin::source ? " (source)" : ""));
    window.set_text(c::kGop, gop_setting_text(s));
    window.set_text(c::kSceneChange, yes_no(s.scene_change_detection));
    window.set_text(c::kVbvCheck, yes_no(s.vbv_check));
    window.set_text(c::kMatrix, matrix_shown_name(s.matrix_code));
    window.set_text(c::kDcPrec, std::to_string(s.dc_precision_code + 8));
    window.set_text(c::kScan, s.alternate_scan ? "ALTERNATE" : "ZIGZAG");
    // The source's own field order is shown beside the coding choice, which it
    // never changes.
    std::string interlaced = yes_no(s.interlaced);
    if (s.pulldown) interlaced += ", 3:2 pulldown";
    if (!s.source_field_order.empty()) interlaced += " (source " + s.source_field_order + ")";
    window.set_text(c::kInterlaced, interlaced);
    window.set_text(c::kFieldOrder,
                    !s.interlaced ? "NA" : (s.field_order == FieldOrder::top ? "TFF" : "BFF"));
    window.set_text(c::kBias, std::to_string(s.bias));
    window.set_text(c::kChapters, std::to_string(s.chapter_count));
}

}  // namespace vomex
