// The first-pass driver: pass 1 of a two-pass encode, or the whole one-pass
// constant-quantizer encode. It takes the groups one by one, codes their
// pictures in coding order at the constant quantizer and, in a one-pass
// encode, commits every group to the output stream.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "coding/bit_writer.h"
#include "coding/block_file.h"
#include "config/encoder_settings.h"
#include "passes/frame_analysis.h"
#include "passes/group_source.h"
#include "passes/group_structure.h"
#include "passes/job_state.h"
#include "passes/pass_counters.h"
#include "passes/picture_coder.h"
#include "passes/preview_schedule.h"
#include "passes/status_report.h"
#include "passes/vbv_model.h"

namespace vomex {

// Room for the per-group tables of a whole encode.
inline constexpr int kMaxGroups = 128'000;

// The per-group tables kept across the passes, sized once.
struct PassTables {
    std::vector<int> group_length = std::vector<int>(kMaxGroups + 1, 0);  // by GOP number
    std::vector<std::int32_t> first_pass_bytes = std::vector<std::int32_t>(kMaxGroups + 1, 0);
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
    std::function<float()> cpu_seconds;  // process CPU time
    PassTables& tables;
    PassCounters counters{};
    // When the pass shows preview pictures; each driver sets its mode.
    PreviewSchedule preview{};
    // Pass 1 of a two-pass encode: the statistics stream and the analysis whose
    // row activities each group record carries; null otherwise.
    StatsFile* statistics = nullptr;
    const FrameAnalysis* analysis = nullptr;
};

enum class PassOutcome {
    finished,
    terminated,  // the worker was told to stop: return without further effect
};

// Runs the driver over the whole frame range. File write failures throw
// WriteError; the caller stops the job.
PassOutcome run_first_pass(PassContext& pass);

// The steps of the group cycle that every one-pass driver shares.

// Adds the CPU time since the previous group to the pass time and sets the
// current speed of a group of n frames and the time left.
void measure_group_cycle(PassContext& pass, int n);

// One coding of a group, by coding position: the quantizers it is coded with
// (filled by the caller) and the bits each picture produced.
struct GroupCoding {
    std::array<float, kMaxGroupLength> quant{};
    std::array<std::int32_t, kMaxGroupLength> bits{};
};

// Codes the group into the emptied GOP buffer: the sequence and GOP headers,
// then every picture in coding order, counting pictures and frames. The
// counters may be put back to a copy taken before, to code the group again.
// Returns false when the worker was terminated.
bool code_group(PassContext& pass, const GroupStructure& group, GroupCoding& coding);

// After a group has been accepted: the bitrates, the group's report (with the
// VBV counters when vbv is given), the preview, the anchor for the next group
// and, in a one-pass encode, the group into the stream.
void finish_group(PassContext& pass, const GroupStructure& group, const GroupDecision& decision,
                  bool show_bitrates, const VbvModel* vbv = nullptr);

// Shows the picture the preview schedule chooses after an accepted group.
void offer_preview(PassContext& pass, const GroupStructure& group);

// Display position's slot of the group's last reference picture (I or P).
int last_reference_slot(const GroupStructure& group);

}  // namespace vomex
