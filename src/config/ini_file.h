// The INI file: keyword lines read into an INI record that starts from its own
// defaults, then clamped and copied into the settings before the command line
// is applied (so the command line overrides the INI file).
//
// Lines are taken as 512 columns and upper-cased for matching; a keyword must
// start in column 1, and text directly after it does not prevent the match.
// Lines that match no keyword are comments. File names keep their case: they
// are taken from the line as written.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/encoder_settings.h"
#include "config/setup_notes.h"

namespace vomex {

inline constexpr int kIniLineColumns = 512;
// Width of the error detail behind "can't process ini file".
inline constexpr int kIniErrorDetailWidth = 20;

struct IniRecord {
    std::string input_path;
    bool input_given = false;
    std::string output_path;
    bool output_given = false;
    std::string log_path;
    bool log_given = false;

    int start_frame = 0;
    int end_frame = 0;
    float cq_quant = 5.0f;
    bool cq_read = false;
    float cq_mbr_quant = 5.0f;
    bool cq_mbr_read = false;
    float cq_p_factor = 1.0f;
    float cq_b_factor = 1.0f;
    std::int32_t bitrate = 5000 * 1000;  // bit/s
    bool bitrate_given = false;
    std::int32_t max_bitrate = 8000 * 1000;  // bit/s
    bool max_bitrate_given = false;
    int profile = 2;
    int aspect_ratio_code = 3;
    bool aspect_given = false;  // a *ASPECT line named a ratio
    DvdSystem dvd = DvdSystem::none;
    int gop_length = 15;
    int b_frames = 2;
    bool gop_given = false;
    int dc_precision_bits = 9;
    ScanMethod scan_method = ScanMethod::automatic;  // automatic: not named
    std::array<int, 4> timecode = {0, 0, 0, 0};
    int timecode_line = 0;  // the *TIMECODE line in force, 0 when none
    int matrix_code = 1;
    std::array<std::int32_t, 64> custom_intra_matrix = widen_matrix(kDefaultIntraMatrix);
    std::array<std::int32_t, 64> custom_non_intra_matrix = widen_matrix(kDefaultNonIntraMatrix);
    int bias = 0;
    int chapter_count = 0;
    int wait_seconds = 5;
    CpuMode cpu_mode = CpuMode::automatic;
    int threads = 0;  // 0: every processor

    bool preview = false;
    std::string preview_path;  // *PREVIEWFILE
    bool last_frame_intra = false;
    bool closed_gops = false;
    bool no_vbv = false;
    bool no_scene_change_detection = false;
    bool interlaced = false;
    bool pulldown = false;
    bool quality_tools = false;
    FieldOrder field_order = FieldOrder::top;
    bool write_sequence_end = true;
    bool shutdown = false;
};

struct IniReadResult {
    int status = 0;  // 0, 265 (cannot process) or 266 (cannot open)
    // With 265: the failing key and the line, ": *KEY, line N", and what was
    // wrong when more can be said; for a read error, the line it came after.
    std::string detail;
};

// Resets the record and the chapter marks, then reads settings.ini_path.
// A missing file is not an error; a file that was opened sets ini_used.
// Chapter marks of *CHAPTER lines go straight into settings.chapter_marks.
// Values the apply step will limit, and names no key's list holds, are
// warned about in notes with their line.
IniReadResult read_ini_file(EncoderSettings& settings, IniRecord& record, SetupNotes& notes);

// The clamps and copies into the settings; runs whether or not a file was read.
// *CPU lands in settings.cpu_mode; the setup applies it to the detected sets.
// The bitrate limits, which depend on two keys, are warned about here.
void apply_ini_settings(const IniRecord& record, EncoderSettings& settings, SetupNotes& notes);

// The detail of a *TIMECODE whose start reaches 24 hours at round(frame_rate)
// frames per second (": *TIMECODE, line N: ..."), which no GOP time code can
// hold; empty when it fits.
std::string timecode_overflow_detail(const IniRecord& record, double frame_rate);

// The detail of a *TIMECODE label that a drop-frame count never shows (;00
// or ;01 of a minute not divisible by ten, once the parts have carried over),
// for a stream whose time codes count in drop-frame; empty when it exists or
// the count is not drop-frame.
std::string timecode_drop_frame_detail(const IniRecord& record, bool drop_frame);

}  // namespace vomex
