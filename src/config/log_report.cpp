#include "config/log_report.h"

#include <array>
#include <string>
#include <string_view>

#include "config/frame_error_text.h"
#include "config/log_format.h"
#include "config/matrix_catalogue.h"
#include "dsp/cpu_features.h"

namespace vomex {

namespace {

// A block is built whole and written with one call.
class Block {
  public:
    Block& line(std::string_view text) {
        text_.append(text);
        text_.push_back('\n');
        return *this;
    }
    Block& line(std::string_view label, std::string_view value) {
        text_.append(label);
        return line(value);
    }
    // Empty line, dash line, title, dash line, empty line.
    Block& box(std::string_view dashes, std::string_view title) {
        return line("").line(dashes).line(title).line(dashes).line("");
    }
    void write_to(LogFile& log) const { write_log_text(log, text_); }

  private:
    std::string text_;
};

std::string_view yes_no(bool value) {
    return value ? "yes" : "no";
}

std::string time_text(std::int64_t seconds) {
    return format_clock(seconds) + "  (" + std::to_string(seconds < 0 ? 0 : seconds) + " s)";
}

std::string_view profile_name(int profile) {
    constexpr std::array<std::string_view, 5> kNames = {"", "FAST", "NORMAL", "NORMAL", "BEST"};
    return profile >= 0 && profile <= 4 ? kNames[profile] : std::string_view{};
}

std::string_view aspect_ratio_name(int code) {
    constexpr std::array<std::string_view, 5> kNames = {"", "1:1", "4:3", "16:9", "2.21:1"};
    return code >= 1 && code <= 4 ? kNames[code] : std::string_view{};
}

// Only an aspect taken from the source is marked, so that the logs of
// designed encodes stay as they are.
const char* aspect_origin_note(AspectOrigin origin) {
    return origin == AspectOrigin::source ? " (from the source)" : "";
}

constexpr int kDcPrecisionCodeNotForDvd = 3;  // 11 bits

void add_matrix(Block& block, std::string_view title, const std::array<std::int16_t, 64>& m) {
    block.line(title);
    for (int row = 0; row < 8; ++row) {
        std::string text;
        for (int column = 0; column < 8; ++column) text += format_integer(m[row * 8 + column], 4);
        block.line(text);
    }
    block.line("");
}

}  // namespace

void write_banner(LogFile& log) {
    Block()
        .box("              -----------------------------------------",
             "              | Vomex - MPEG2 encoder - rel. 0.17.0.0 |")
        .write_to(log);
}

void write_settings_block(LogFile& log, const EncoderSettings& s, CpuFeatures cpu) {
    Block block;
    block.line("input:                ", s.input_path);
    block.line("output:               ", s.output_path);
    block.box("              --------------------", "              | encoder settings |");

    if (const std::string_view profile = profile_name(s.profile); !profile.empty())
        block.line("profile:              ", profile);
    block.line("frames:               ",
               format_integer(s.start_frame, 8) + format_integer(s.end_frame, 8));
    block.line("framerate:            ", format_fixed(s.frame_rate, 8, 2));
    block.line("aspect ratio:         ", std::string(aspect_ratio_name(s.aspect_ratio_code)) +
                                             aspect_origin_note(s.aspect_origin));
    if (!s.target_text.empty()) block.line("target:               ", s.target_text);
    if (s.program_stream) {
        block.line("stream:               ", "DVD program stream");
        for (const std::string& line : s.audio_lines) block.line("                      ", line);
    }

    const bool one_pass = s.pass_count == 1;
    if (one_pass)
        block.line("bitrate:              NA");
    else
        block.line("bitrate Kb/s:         ", format_integer(s.bitrate / 1000, 8));
    if (!one_pass && s.fit_bytes > 0) {
        const std::int64_t audio_kbps =
            s.program_stream ? (s.program_audio_bit_rate + 999) / 1000 : s.audio_kbps;
        block.line("fit to size:          ", std::to_string(s.fit_bytes) + " bytes with " +
                                                 std::to_string(audio_kbps) + " kbit/s of audio");
    }
    if (one_pass && s.cq_mode)
        block.line("max. bitrate:         NA");
    else
        block.line("max. bitrate Kb/s:    ", format_integer(s.max_bitrate / 1000, 8));
    if (one_pass) {
        block.line("pass:                 ", format_integer(1, 8) + " (Constant Quant)");
        if (s.cq_mode)
            block.line("constant Q:           ", format_fixed(s.cq_quant, 8, 3));
        else if (s.cq_mbr_mode)
            block.line("constant Q:           ", format_fixed(s.cq_mbr_quant, 8, 3));
    }

    // Only when on, so that the logs of designed encodes stay as they are.
    if (s.quality_tools) block.line("quality tools:        ", "yes (-hq)");
    block.line("closed gops:          ", yes_no(s.closed_gops));
    block.line("VBV check:            ", yes_no(s.vbv_check));
    block.line("scene change det.:    ", yes_no(s.scene_change_detection));
    block.line("interlaced:           ",
               !s.interlaced ? "no" : (s.field_order == FieldOrder::top ? "yes, TFF" : "yes, BFF"));
    if (s.pulldown) block.line("pulldown:             ", "3:2, displayed at 29.97 fps");
    if (s.gop_auto)
        block.line("goplen,B-pic:         ", "AUTO");
    else
        block.line("goplen,B-pic:         ",
                   format_integer(s.gop_length, 8) + format_integer(s.b_frames, 8));
    std::string dc = format_integer(s.dc_precision_code + 8, 8);
    if (s.dc_precision_code == kDcPrecisionCodeNotForDvd) dc += " <--- NOT DVD COMPLIANT";
    block.line("dc_precision:         ", dc);
    block.line("scan method:          ", s.alternate_scan ? "ALTERNATE" : "ZIGZAG");
    block.line("bias:                 ", format_integer(s.bias, 8));
    block.line("chapter frames:       ", format_integer(s.chapter_count, 8));
    std::string timecode;
    for (const int part : s.timecode_start) timecode += format_integer(part, 8);
    block.line("time code:            ", timecode);
    block.line("CPU:                  ", cpu_log_name(cpu));
    // Catalogue entry 12 has no shown name, so it gets no line.
    if (s.matrix_code >= kCustomMatrixCode && s.matrix_code <= kCatalogueEntryCount - 1)
        block.line("matrix:               ", matrix_shown_name(s.matrix_code));
    block.write_to(log);
}

void write_source_block(LogFile& log, const EncoderSettings& s) {
    std::string source_frames = format_integer(s.source_frame_count, 8);
    // The open read only as far as the frame range needed.
    if (s.source_frame_count_is_lower_bound) source_frames += " or more";
    Block block;
    block.box("              --------------------", "              |  source   stats  |")
        .line("nr. of frames in source:        ", source_frames)
        .line("width*height:                    ",
              format_integer(s.width, 3) + "*" + format_integer(s.height, 3))
        .line("fps:                            ", format_fixed(s.frame_rate, 8, 2));
    if (!s.source_field_order.empty()) {
        block.line("field order:                    ", s.source_field_order);
    }
    block.line("nr. of frames to encode:        ", format_integer(s.frame_count, 8))
        .line("frames to encode:               ",
              format_integer(s.start_frame, 8) + " - " + format_integer(s.end_frame, 8))
        .write_to(log);
}

void write_pass_heading(LogFile& log, LogHeading heading) {
    Block block;
    switch (heading) {
        case LogHeading::pass1:
            block.box("              ---------------------", "              | encoding - pass 1 |");
            break;
        case LogHeading::intermediate:
            block.box("              --------------------------------",
                      "              | encoding - intermediate pass |");
            break;
        case LogHeading::pass2:
            block.box("              ---------------------", "              | encoding - pass 2 |");
            break;
    }
    block.write_to(log);
}

void write_log_header(LogFile& log, const EncoderSettings& settings, CpuFeatures cpu) {
    write_banner(log);
    write_settings_block(log, settings, cpu);
    write_source_block(log, settings);
    write_pass_heading(log, LogHeading::pass1);
}

void write_message_line(LogFile& log, std::string_view text) {
    Block().line(text).write_to(log);
}

void write_frame_error(LogFile& log, int pass_number, InputKind source_kind, std::int32_t frame) {
    Block()
        .line(frame_error_text(pass_number, source_kind), format_free_integer(frame))
        .write_to(log);
}

void write_pass_results(LogFile& log, const PassResults& results) {
    Block()
        .line(results.pass_number == 2 ? "pass 2 encoding time:             "
                                       : "pass 1 encoding time:             ",
              time_text(results.elapsed_seconds))
        .line("average fps:                      ", format_fixed(results.average_fps, 8, 1))
        .write_to(log);
}

void write_intermediate_figures(LogFile& log, const IntermediatePassFigures& figures) {
    Block()
        .line("bitrate set to:                 ", format_integer(figures.bitrate_set, 8) + " b/s")
        .line("est. outfile length:            ",
              format_integer(figures.estimated_length_kb, 8) + " kB")
        .line("intermediate encoding time:     ",
              format_fixed(figures.elapsed_seconds, 8, 1) + " s")
        .write_to(log);
}

void write_statistics_block(LogFile& log, const EncoderSettings& settings,
                            const FinalStatistics& st) {
    Block block;
    block.box("              ------------------", "              | encoding stats |");
    block.line("total encoding time:              ", time_text(st.total_seconds));
    block.line("");
    add_matrix(block, "intra matrix used", settings.intra_matrix);
    add_matrix(block, "non-intra matrix used", settings.non_intra_matrix);
    block.line("nr. of gops:               ", format_integer(st.gop_count, 12));
    block.line("nr. of frames:             ", format_integer(st.frame_count, 12));
    block.line("nr. of I-frames:           ", format_integer(st.i_frames, 12));
    block.line("nr. of P-frames:           ", format_integer(st.p_frames, 12));
    block.line("nr. of B-frames:           ", format_integer(st.b_frames, 12));
    block.line("average quant (non linear):", format_fixed(st.average_quant, 12, 3));
    if (settings.vbv_check) {
        block.line("VBV underflows detected:   ", format_integer(st.vbv_underflows_detected, 12));
        block.line("VBV underflows fixed:      ", format_integer(st.vbv_underflows_fixed, 12));
    } else {
        block.line("VBV underflows detected:           disabled");
        block.line("VBV underflows fixed:              disabled");
    }
    if (st.bitrates) {
        block.line("minimum bitrate:           ", format_integer(st.bitrates->minimum, 12));
        block.line("maximum bitrate:           ", format_integer(st.bitrates->maximum, 12));
        block.line("average bitrate:           ", format_integer(st.bitrates->average, 12));
    }
    block.write_to(log);
}

}  // namespace vomex
