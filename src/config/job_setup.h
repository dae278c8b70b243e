// Everything the setup creates for a job and the passes then use. One instance
// per process, created at start-up with every buffer sized once; run_setup
// fills it, and after a successful setup only the pass workers touch the files
// and buffers (one worker at a time). The settings, kernel table and
// quantization tables are read-only from then on, so the threads a pass
// worker spreads its rows over may read them too.
#pragma once

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/command_line.h"
#include "config/encoder_settings.h"
#include "config/ini_file.h"
#include "config/log_file.h"
#include "dsp/cpu_features.h"
#include "dsp/kernels.h"
#include "dsp/quant_tables.h"
#include "input/frame_source.h"
#include "input/frame_store.h"
#include "input/source_factory.h"
#include "io/bit_writer.h"
#include "io/block_file.h"
#include "io/output_file.h"
#include "mux/audio_plan.h"

namespace vomex {

// Frames the chapter-mark table and the frame numbers can address; a source
// that holds more (or a stream whose length is unknown) is read as this long.
inline constexpr int kMaxSourceFrames = kChapterMarkCount;

struct JobSetup {
    // --- Given before run_setup -------------------------------------------
    // The command line as captured at start-up.
    CapturedArguments arguments;
    // Folder of the default INI file, with its trailing '/'. Empty: the folder
    // of the running executable.
    std::string program_folder;
    // Descriptor read when the input is "-" (standard input).
    int stdin_fd = STDIN_FILENO;
    // Library names of the AviSynth and DGDecode providers.
    ProviderLibraries provider_libraries;
    // The quit request the input's open listens to (a FIFO without a writer,
    // a pipe that stalls, the scan of a long file); none when null.
    const QuitSignal* quit = nullptr;
    // Monotonic seconds for the progress of a long open; empty: the steady clock.
    std::function<double()> clock;

    // --- Filled by run_setup ------------------------------------------------
    // The job's settings; read-only after a successful setup.
    EncoderSettings settings;
    // INI values as read, before the clamps; the setup needs them again when a
    // very short job falls back to one pass.
    IniRecord ini;
    // The instruction sets the kernels use: those detected, less what *CPU takes away.
    CpuFeatures cpu_features;
    // The job's kernel table, built from cpu_features; read-only afterwards.
    DspKernels kernels = portable_dsp_kernels();
    // The opened frame source; released by the program at exit.
    std::unique_ptr<FrameSource> source;
    // True when the source is a stream (standard input): it can be read once
    // only, its length is unknown, and settings.source_frame_count is
    // kMaxSourceFrames. The passes stop at the stream's real end.
    bool source_is_stream = false;
    // The 120 frame slots, their records set for the picture size.
    FrameStore frame_store;
    // The bits of the current GOP.
    GopBuffer gop_buffer;
    // The MPEG-2 stream, created empty by the setup. For a program stream the
    // passes write the video to a scratch file through it, and the staged
    // output waits in program_stream_file for the mux at the end.
    OutputFile output;
    FileHandle program_stream_file;
    // The program stream's audio: its file, streams and their handling.
    AudioPlan audio;
    // The first-pass statistics, created beside the output; open only when
    // settings.pass_count is 2 (settings.stats_path holds its name).
    StatsFile stats;
    // The log, open when settings.log_enabled.
    LogFile log;
    // The -progress output, open when settings.progress_path is given (a
    // duplicate of standard output for "-").
    FileHandle progress;
    // The -stats file, open when settings.picture_stats_path is given.
    FileHandle picture_stats;
    // Reciprocal and product tables of the matrices in use.
    QuantTables quant_tables;
    // With the flat non-intra matrix, for -hq groups at the quantizer floor.
    QuantTables floor_quant_tables;
    // Text put on the status line when the setup succeeded ("" when none).
    std::string start_message;
    // Values the setup had to adjust: the key, the value given and the value
    // used (already shown; the pass-1 worker writes them to the log).
    std::vector<std::string> warnings;
};

}  // namespace vomex
