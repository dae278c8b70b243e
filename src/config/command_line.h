// The command line, read in two steps: capture at program start (one text slot
// per option value, so the status window can mark what was given) and apply
// during the setup, after the INI file, so that command-line values override
// it.
//
// Every option is one row of a table: its name, the values it takes, its line
// of --help and how it is applied. Anything the table does not know (an
// unknown option, an option without its values, a word that is no option's
// value) is recorded at capture and refuses the job at setup, naming it.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "config/encoder_settings.h"
#include "config/setup_notes.h"

namespace vomex {

// One slot per option value; -gop and -frames have two. -scene/-noscene share
// a slot, as do -interlaced/-nointerlaced and -hq/-nohq, so the later of each
// pair wins.
enum class ArgumentSlot {
    input,
    output,
    log,
    ini,
    chapter,
    bitrate,
    max_bitrate,
    aspect_ratio,
    gop_length,
    gop_b_frames,
    profile,
    scene,
    interlaced,
    tff,
    bff,
    matrix,
    bias,
    dc_prec,
    frames_start,
    frames_end,
    preview_file,
    threads,
    pulldown,
    quality_tools,
    progress,
    picture_stats,
    psnr,
    cq,
    dvd,
    dvd_size,
    crop,
    fit,
    audio_kbps,
    audio,
    audio_file,
};
inline constexpr std::size_t kArgumentSlotCount = 35;

// What the capture found that no option explains; the first one is kept.
enum class ArgumentProblem {
    none,
    unknown_option,  // starts with '-' and names no option
    missing_value,   // an option at the end, or with a blank value
    stray_word,      // a word that is no option and no option's value
};

struct CapturedArguments {
    std::array<std::string, kArgumentSlotCount> slots;
    int argument_count = 0;  // arguments after the program name
    bool help_requested = false;
    bool version_requested = false;
    ArgumentProblem problem = ArgumentProblem::none;
    // The argument the problem is about (the option, for a missing value).
    std::string problem_argument;

    const std::string& slot(ArgumentSlot s) const { return slots[static_cast<std::size_t>(s)]; }
    std::string& slot(ArgumentSlot s) { return slots[static_cast<std::size_t>(s)]; }
    // A slot holding only blanks counts as not given.
    bool given(ArgumentSlot s) const;
};

// argv[0] is the program. Option names are compared after lower-casing, whole
// argument against whole name (trailing blanks ignored); values are copied as
// given, whatever they look like (so "-bias -5" works). -h/--help and
// -v/-version/--version set the request flags.
CapturedArguments capture_arguments(std::span<const char* const> argv);
inline CapturedArguments capture_arguments(int argc, const char* const* argv) {
    return capture_arguments(std::span<const char* const>(argv, argc > 0 ? argc : 0));
}

// 0, or 523 (unknown option), 524 (missing value) or 525 (stray word) for the
// capture's first problem, with notes.detail naming the argument, the option
// an unknown one most likely meant ("--output": "did you mean -o?") and
// pointing to --help.
int argument_problem_status(const CapturedArguments& args, SetupNotes& notes);

// -ini acts before the INI file is read: it names the file and counts as an
// INI file in use.
void apply_ini_argument(const CapturedArguments& args, EncoderSettings& settings);

// Writes the captured options into the settings in the table's order and
// returns the setup status: 0, or the option's status (512 ... 517, 521, 522,
// 526, 528) for the first value that cannot be read or lies outside what the
// option can take (notes.detail says why and gives an example), in which case
// nothing after it is applied. Bitrates are kbit/s, with k and M suffixes
// accepted (see rate_text.h); -cq acts as the INI key *CQ.
// Values the design limits (-gop, -bias, -dc_prec) or replaces when unknown
// (-aspectratio, -profile, -matrix) are taken that way with a warning naming
// the option and the value used. File names keep their case. min_bitrate is
// recomputed from the final bitrates.
int apply_arguments(const CapturedArguments& args, EncoderSettings& settings, SetupNotes& notes);

// aspect_ratio_code of an -aspectratio text (whole text compared; 0 when unknown).
int aspect_ratio_code_from_text(std::string_view text);

// profile of a -profile name, compared after lower-casing; 0 when unknown.
int profile_from_name(std::string_view name);

// Usage text listing every option with a one-line description.
std::string command_line_help();

// "Vomex 0.17.0.0"
std::string_view version_text();

}  // namespace vomex
