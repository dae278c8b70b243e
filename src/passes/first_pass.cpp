#include "passes/first_pass.h"

#include "passes/rate_control.h"
#include "passes/statistics_file_format.h"
#include "passes/type_split.h"

namespace vomex {
namespace {

// Every group once at the constant quantizer; in pass 1 of two, each group's
// record goes to the statistics file and its sizes to the size tables.
class FirstPassRules final : public GroupRules {
  public:
    explicit FirstPassRules(PassContext& pass) : pass_(pass) {}

    void started(const GroupStructure& group) override {
        if (pass_.statistics != nullptr) {
            write_group_head(*pass_.statistics, group, *pass_.analysis);
        }
    }

    void choose(const GroupStructure& group, GroupCoding& coding) override {
        const EncoderSettings& s = pass_.settings;
        // -hq splits a constant quantizer between the types; pass 1 of two
        // keeps one quantizer, which the type factors are derived from.
        const bool split = s.pass_count == 1 && s.quality_tools;
        for (int k = 0; k < group.n; ++k) {
            coding.quant[k] =
                split ? picture_quantizer(s.cq_quant, kConstantQuantizerSplit, group.coded(k).type,
                                          0.0f, s.quant_min, s.quant_max)
                      : s.cq_quant;
        }
    }

    void accepted(const GroupStructure& group, const GroupCoding& coding) override {
        for (int k = 0; k < group.n; ++k) {
            pass_.tables.first_pass_type_sizes.add(group.coded(k).type, coding.bits[k]);
        }
        // The bytes the GOP occupies, its headers included: pass 2 measures
        // each GOP against its target the same way.
        const auto bytes = static_cast<std::int32_t>(gop_bytes_of_bits(pass_.counters.group_bits));
        pass_.tables.first_pass_bytes[pass_.counters.gop_number] = bytes;
        if (pass_.statistics != nullptr) write_group_bytes(*pass_.statistics, bytes);
    }

  private:
    PassContext& pass_;
};

}  // namespace

PassOutcome run_first_pass(PassContext& pass) {
    const EncoderSettings& s = pass.settings;
    const bool one_pass = s.pass_count == 1;
    start_pass(pass, one_pass ? PassKind::constant_quantizer : PassKind::first_of_two,
               PassIdentity::first, s.cq_mode ? PreviewMode::coded : PreviewMode::source);
    pass.groups.prepare();
    pass.tables.first_pass_type_sizes = {};
    FirstPassRules rules(pass);
    // Short jobs that fell back to one pass show no bitrates.
    return run_group_loop(pass, rules, GroupLoopOptions{one_pass && s.cq_mode, nullptr});
}

}  // namespace vomex
