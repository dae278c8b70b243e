// The group loop every pass runs (pass 1, pass 2 and the one-pass modes):
// take the next group from the pass's group source, count it in, code it
// (again, until its rules accept a coding) and finish it once accepted. A
// pass brings only its rules: the quantizers of each coding, when to code
// again, and what it keeps of an accepted coding.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "passes/constant_quantizer.h"
#include "passes/group_structure.h"
#include "passes/pass_context.h"
#include "passes/pass_counters.h"
#include "passes/vbv_model.h"

namespace vomex {

// Reports the pass, chooses its preview mode, resets the counters for the
// pass and takes the time the first group is measured from.
void start_pass(PassContext& pass, PassKind kind, PassIdentity identity, PreviewMode preview);

// True for the pass that writes the stream: a one-pass mode or pass 2.
bool writes_stream(const PassContext& pass);

// A new group of n frames: adds the time elapsed since the previous group to the
// pass time, sets the current speed and the time left, and enters the group
// in the GOP number and the group length table.
void count_new_group(PassContext& pass, int n);

// A group as the group source decided it, with its structure.
struct DecidedGroup {
    GroupDecision decision;
    GroupStructure structure;
};

// The next group of the pass's group source, with its structure, counted in;
// nullopt when the source has no frame left. Throws a write failure
// (EncodeError) beyond kMaxGroups groups.
std::optional<DecidedGroup> next_decided_group(PassContext& pass);

// Codes the group into the emptied GOP buffer: the sequence and GOP headers,
// then every picture in coding order, counting pictures and frames. Returns
// false when the worker was terminated.
bool code_group(PassContext& pass, const GroupStructure& group, GroupCoding& coding);

// True when two codings have the same matrices and their first n
// quantizers and lambda scales are equal: the picture coder would get the
// same values and code the same bits.
bool same_quantizers(const GroupCoding& a, const GroupCoding& b, int n);

// What a pass decides about its groups; the loop does the rest. Called on
// the pass worker's thread, in this order for each group: started, then
// choose before every coding and recode after it, then accepted.
class GroupRules {
  public:
    virtual ~GroupRules() = default;

    // Before the first coding of a group the source delivered.
    virtual void started(const GroupStructure& group) { static_cast<void>(group); }

    // Fills the quantizers (and -hq lambda scales) of the next coding from
    // the rules' state alone.
    virtual void choose(const GroupStructure& group, GroupCoding& coding) = 0;

    // After a coding: true when the group must be coded again, having
    // changed what choose uses.
    virtual bool recode(const GroupStructure& group, const GroupCoding& coding) {
        static_cast<void>(group);
        static_cast<void>(coding);
        return false;
    }

    // The coding the loop keeps, before the group is finished.
    virtual void accepted(const GroupStructure& group, const GroupCoding& coding) {
        static_cast<void>(group);
        static_cast<void>(coding);
    }
};

// How a pass shows and checks its groups.
struct GroupLoopOptions {
    // The group reports carry the bitrates.
    bool show_bitrates = false;
    // The VBV model every coding is checked against and the reports show;
    // null in a pass without the check.
    VbvModel* vbv = nullptr;
};

// Codes `group` until a coding is accepted: rules.choose fills the
// quantizers of each coding, rules.recode says whether to code it again.
// Every coding starts from the pass counters, the coder's picture count and
// the VBV model as they were before the first. Returns false when the worker
// was terminated.
//
// A rule may move a quantizer that the clamp to quant_min ... quant_max
// holds where it is (a GOP at the floor that is still too small, a picture
// at the ceiling whose VBV addition grows): the re-coding would get the
// quantizers of the coding just made and, a coding depending only on its
// quantizers and the state before the group, give the same bits. It is not
// made; that coding goes back to recode as it stands, so the rules take the
// decisions they would after the re-coding and the stream is the same. Only
// the coding just made can stand in: an earlier one's bits are gone.
bool code_until_accepted(PassContext& pass, const GroupStructure& group, GroupCoding& coding,
                         GroupRules& rules, VbvModel* vbv);

// Runs the group loop over the pass's frame range, after start_pass: every
// group of pass.groups coded under `rules`, its pictures recorded for -stats
// and -psnr, and finished; the pass that writes the stream ends it. Throws
// EncodeError; the caller stops the job.
PassOutcome run_group_loop(PassContext& pass, GroupRules& rules, const GroupLoopOptions& options);

// The last quantizer of each picture type in a coding, 0 for a type the group
// does not code: a quantizer left from an earlier group would say nothing
// about whether this group can still get smaller.
LastQuantizers last_quantizers(const GroupStructure& group, const GroupCoding& coding);

// The display time of the group just coded (the last n pictures of the pass)
// in periods of the coded frame rate.
double coded_group_periods(const PassContext& pass, int n);

// The limits every coding of a group must keep in the rate-controlled modes.
// A group over the maximum bitrate whose quantizers can still grow calls
// raise(steps) for its factors; otherwise, with the VBV check on, a buffer
// underflow raises one picture's addition. True when either asks for the
// group to be coded again.
template <class RaiseFactors>
bool breaks_limits(PassContext& pass, const GroupStructure& group, const GroupCoding& coding,
                   VbvModel& vbv, QuantAdditions& additions, RaiseFactors&& raise) {
    const EncoderSettings& s = pass.settings;
    const std::int32_t rate =
        group_bitrate(pass.counters.group_bits, s.frame_rate, coded_group_periods(pass, group.n));
    if (max_bitrate_recode_wanted(rate, s.max_bitrate, last_quantizers(group, coding),
                                  s.quant_max)) {
        raise(max_bitrate_steps(rate, s.max_bitrate));
        return true;
    }
    if (!s.vbv_check) return false;
    std::array<VbvPicture, kMaxGroupLength> sizes{};
    float quant_sum = 0.0f;
    const std::int64_t first_display = pass.counters.pictures_coded - group.n;
    for (int k = 0; k < group.n; ++k) {
        const GroupPicture& picture = group.coded(k);
        sizes[static_cast<std::size_t>(k)] = {picture.type, coding.bits[k],
                                              first_display + picture.display,
                                              k == 0 ? coding.header_bits : 0};
        quant_sum += coding.quant[k];
    }
    const VbvVerdict verdict =
        check_vbv_group(vbv, std::span(sizes.data(), static_cast<std::size_t>(group.n)),
                        quant_sum / static_cast<float>(group.n));
    if (!verdict.recode) return false;
    additions[static_cast<std::size_t>(verdict.raise)] += verdict.step;
    return true;
}

// After a group has been accepted: the bitrates, the group's report, the
// preview, the anchor for the next group (in the coder and in the group
// source) and, in the pass that writes the stream, the group into it.
void finish_group(PassContext& pass, const GroupStructure& group, const GroupDecision& decision,
                  const GroupLoopOptions& options);

// Reports an accepted group with the job's progress figures, and writes a
// progress block when one is due. Throws a write failure (EncodeError) when
// the block cannot be written.
void report_group(PassContext& pass, GroupReport report);

// Shows the picture the preview schedule chooses after an accepted group.
void offer_preview(PassContext& pass, const GroupStructure& group);

// Display position's slot of the group's last reference picture (I or P).
int last_reference_slot(const GroupStructure& group);

}  // namespace vomex
