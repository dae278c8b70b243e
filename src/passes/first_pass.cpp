#include "passes/first_pass.h"

#include <optional>

#include "coding/output_file.h"
#include "passes/picture_stats.h"
#include "passes/rate_control.h"
#include "passes/statistics_file_format.h"
#include "passes/type_split.h"

namespace vomex {

PassOutcome run_first_pass(PassContext& pass) {
    const EncoderSettings& s = pass.settings;
    PassCounters& c = pass.counters;
    const bool one_pass = s.pass_count == 1;
    start_pass(pass, one_pass ? PassKind::constant_quantizer : PassKind::first_of_two, 1,
               s.cq_mode ? PreviewMode::coded : PreviewMode::source);
    pass.groups.prepare();
    pass.tables.first_pass_type_sizes = {};
    GroupCoding coding;
    coding.quant.fill(s.cq_quant);  // every picture type alike
    // -hq splits a constant quantizer between the types; pass 1 of two
    // keeps one quantizer, which the type factors are derived from.
    const bool split = one_pass && s.quality_tools;

    while (c.frames_remaining > 0) {
        const std::optional<DecidedGroup> next = next_decided_group(pass);
        if (!next) break;  // the source has no frame left
        const GroupStructure& group = next->structure;
        if (split) {
            for (int k = 0; k < group.n; ++k) {
                coding.quant[k] =
                    picture_quantizer(s.cq_quant, kConstantQuantizerSplit, group.coded(k).type,
                                      0.0f, s.quant_min, s.quant_max);
            }
        }
        if (pass.statistics != nullptr) write_group_head(*pass.statistics, group, *pass.analysis);
        if (!code_group(pass, group, coding)) return PassOutcome::terminated;
        for (int k = 0; k < group.n; ++k) {
            pass.tables.first_pass_type_sizes.add(group.coded(k).type, coding.bits[k]);
        }
        // The bytes the GOP occupies, its headers included: pass 2 measures
        // each GOP against its target the same way.
        const auto bytes = static_cast<std::int32_t>(gop_bytes_of_bits(c.group_bits));
        pass.tables.first_pass_bytes[c.gop_number] = bytes;
        if (pass.statistics != nullptr) write_group_bytes(*pass.statistics, bytes);
        if (pass.picture_stats != nullptr) {
            record_group_pictures(pass, *pass.picture_stats, group, coding);
        }
        // Short jobs that fell back to one pass show no bitrates.
        finish_group(pass, group, next->decision, one_pass && s.cq_mode);
    }
    if (one_pass) finish_output(pass.gop, pass.output, s.write_sequence_end);
    return PassOutcome::finished;
}

}  // namespace vomex
