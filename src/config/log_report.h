// The blocks of the job's log, in the order a job writes them, and the figures
// the passes hand over for them.
//
// Who writes what, and when (each only when a log file was named; every writer
// does nothing on a log that is not open):
//   pass-1 worker, before the first frame: write_log_header (banner, file lines
//       and settings block, source block, "encoding - pass 1" heading);
//   frame fetch, pass 1 or 2, per frame the source failed to deliver:
//       write_frame_error;
//   pass-1 worker at the end of pass 1 (also the one-pass modes):
//       write_pass_results with pass_number 1;
//   intermediate pass: write_pass_heading(intermediate) when it starts,
//       write_intermediate_figures when it ends;
//   pass-2 worker: write_pass_heading(pass2) when it starts, write_pass_results
//       with pass_number 2 when it ends;
//   pass-1 worker after the header: write_message_line per setup warning;
//   the worker that ran the last pass: write_statistics_block, the summary
//       with write_message_line, then
//       close_log_file together with the output stream and statistics file.
// Every writer throws a write failure (EncodeError) when the log cannot be written.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "config/encoder_settings.h"
#include "config/log_file.h"
#include "dsp/cpu_features.h"

namespace vomex {

enum class LogHeading { pass1, intermediate, pass2 };

// End of a pass: pass 1 (or the single pass of a one-pass job) or pass 2.
struct PassResults {
    int pass_number = 1;
    // Elapsed time of the pass rounded to whole seconds, as the window shows it.
    std::int64_t elapsed_seconds = 0;
    double average_fps = 0.0;
};

struct IntermediatePassFigures {
    std::int32_t bitrate_set = 0;          // average bitrate of the targets, bit/s
    std::int32_t estimated_length_kb = 0;  // estimated size of the output file
    double elapsed_seconds = 0.0;          // elapsed time of the intermediate pass
};

// Bitrates of the coded stream, kbit/s, as the window shows them.
struct BitrateFigures {
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t average = 0;
};

// The closing figures of the job, from the last pass.
struct FinalStatistics {
    // Elapsed time of the whole encode rounded to whole seconds.
    std::int64_t total_seconds = 0;
    std::int32_t gop_count = 0;
    std::int32_t frame_count = 0;
    std::int32_t i_frames = 0;
    std::int32_t p_frames = 0;
    std::int32_t b_frames = 0;
    double average_quant = 0.0;  // non-linear quantiser scale
    // Logged only when the settings have the VBV check on.
    std::int32_t vbv_underflows_detected = 0;
    std::int32_t vbv_underflows_fixed = 0;
    // Empty when the mode shows no bitrates (a short job that fell back to one
    // pass without the constant-quantizer mode): the three lines are left out.
    std::optional<BitrateFigures> bitrates;
};

// Banner box; a job's log text starts with its leading empty line.
void write_banner(LogFile& log);

// Input and output lines, the settings box and one line per setting in effect.
void write_settings_block(LogFile& log, const EncoderSettings& settings, CpuFeatures cpu);

// Source box and the source's size, rate and frame range.
void write_source_block(LogFile& log, const EncoderSettings& settings);

void write_pass_heading(LogFile& log, LogHeading heading);

// Everything the pass-1 worker writes before the first frame.
void write_log_header(LogFile& log, const EncoderSettings& settings, CpuFeatures cpu);

// One line for a source frame that could not be read in pass 1 or 2; the
// line names the kind of source.
void write_frame_error(LogFile& log, int pass_number, InputKind source_kind, std::int32_t frame);

void write_pass_results(LogFile& log, const PassResults& results);

// One message line as it is, never cut: a setup warning (" warning, ..."), the
// error that stopped the job (" ERROR, ...") or the job's summary line.
void write_message_line(LogFile& log, std::string_view text);

void write_intermediate_figures(LogFile& log, const IntermediatePassFigures& figures);

// Statistics box, total time, both matrices in use and the closing counts.
void write_statistics_block(LogFile& log, const EncoderSettings& settings,
                            const FinalStatistics& statistics);

}  // namespace vomex
