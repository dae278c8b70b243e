// What a pass driver works with: the per-group tables kept across the passes,
// the pass's collaborators and counters, and how a pass ends. One context per
// pass, used by the pass worker alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/encoder_settings.h"
#include "io/bit_writer.h"
#include "io/block_file.h"
#include "io/output_file.h"
#include "passes/frame_analysis.h"
#include "passes/group_source.h"
#include "passes/job_state.h"
#include "passes/pass_counters.h"
#include "passes/picture_coder.h"
#include "passes/preview_schedule.h"
#include "passes/progress_meter.h"
#include "passes/status_report.h"
#include "passes/type_split.h"

namespace vomex {

// Room for the per-group tables of a whole encode.
inline constexpr int kMaxGroups = 128'000;

// The per-group tables kept across the passes, sized once.
struct PassTables {
    std::vector<int> group_length = std::vector<int>(kMaxGroups + 1, 0);  // by GOP number
    std::vector<std::int32_t> first_pass_bytes = std::vector<std::int32_t>(kMaxGroups + 1, 0);
    // Pass 1's picture sizes per type, which -hq derives its type factors from.
    TypeSizes first_pass_type_sizes;
};

struct PictureStats;  // passes/picture_stats.h

// The job's progress across its passes: the meter, and the -progress output
// (fd < 0: none) with its name for messages.
struct JobProgress {
    ProgressMeter meter;
    int output_fd = -1;
    std::string output_name;
    float encode_start = 0.0f;  // the job clock when pass 1 began
};

// What a pass driver works with; all of it outlives the pass.
struct PassContext {
    const EncoderSettings& settings;
    GopBuffer& gop;
    OutputFile& output;
    PictureCoder& coder;
    GroupSource& groups;
    StatusReport& status;
    WorkerGate& gate;
    std::function<float()> elapsed_seconds;  // wall-clock seconds, monotonic
    PassTables& tables;
    PassCounters counters{};
    // When the pass shows preview pictures; each driver sets its mode.
    PreviewSchedule preview{};
    // Pass 1 of a two-pass encode: the statistics stream and the analysis whose
    // row activities each group record carries; null otherwise.
    StatsFile* statistics = nullptr;
    const FrameAnalysis* analysis = nullptr;
    // The job's progress; null where nobody follows it (tests of one pass).
    JobProgress* progress = nullptr;
    // The -stats rows and the -psnr measurement; null when neither is asked.
    PictureStats* picture_stats = nullptr;
};

enum class PassOutcome {
    finished,
    terminated,  // the worker was told to stop: return without further effect
};

}  // namespace vomex
