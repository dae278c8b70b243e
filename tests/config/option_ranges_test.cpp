// Every option with a range, at both ends of it and one beyond: the ends are
// taken as given without a warning; one beyond is limited to the end with a
// warning, or refused with the option's status where the design refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/command_line.h"
#include "config/setup_status.h"

namespace vomex {
namespace {

struct RangeCase {
    std::vector<std::string> before;  // arguments before the value
    std::vector<std::string> after;   // and after it
    long long low;
    long long high;
    int refusal;  // the status beyond the range, kSetupOk where it is limited
    std::function<long long(const EncoderSettings&)> taken;
};

struct Outcome {
    int status;
    long long taken;
    std::size_t warnings;
};

Outcome apply(const RangeCase& c, long long value) {
    std::vector<std::string> texts = {"vomex"};
    texts.insert(texts.end(), c.before.begin(), c.before.end());
    texts.push_back(std::to_string(value));
    texts.insert(texts.end(), c.after.begin(), c.after.end());
    std::vector<const char*> argv;
    for (const std::string& t : texts) argv.push_back(t.c_str());
    EncoderSettings s;
    SetupNotes notes;
    const int status = apply_arguments(
        capture_arguments(std::span<const char* const>(argv.data(), argv.size())), s, notes);
    return {status, c.taken(s), notes.warnings.size()};
}

TEST(OptionRanges, EndsAreTakenAndOneBeyondIsLimitedOrRefused) {
    const RangeCase cases[] = {
        {{"-gop"}, {"2"}, 1, 36, kSetupOk, [](const EncoderSettings& s) { return s.gop_length; }},
        {{"-gop", "12"}, {}, 0, 2, kSetupOk, [](const EncoderSettings& s) { return s.b_frames; }},
        {{"-bias"}, {}, 0, 100, kSetupOk, [](const EncoderSettings& s) { return s.bias; }},
        {{"-dc_prec"},
         {},
         8,
         11,
         kSetupOk,
         [](const EncoderSettings& s) { return s.dc_precision_code + 8; }},
        {{"-b"},
         {},
         1,
         2'147'483,
         kStatusBadBitrate,
         [](const EncoderSettings& s) { return s.bitrate / 1000; }},
        {{"-maxbitrate"},
         {},
         1,
         104'857,
         kStatusBadMaxBitrate,
         [](const EncoderSettings& s) { return s.max_bitrate / 1000; }},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.before.front());
        for (const long long end : {c.low, c.high}) {
            const Outcome o = apply(c, end);
            EXPECT_EQ(o.status, kSetupOk) << end;
            EXPECT_EQ(o.taken, end);
            EXPECT_EQ(o.warnings, 0u) << end;
        }
        for (const auto& [beyond, end] : {std::pair{c.low - 1, c.low}, {c.high + 1, c.high}}) {
            const Outcome o = apply(c, beyond);
            EXPECT_EQ(o.status, c.refusal) << beyond;
            if (c.refusal == kSetupOk) {
                EXPECT_EQ(o.taken, end) << beyond;
                EXPECT_EQ(o.warnings, 1u) << beyond;
            }
        }
    }
}

// -threads: 0 is every processor, above the most a warning and the most,
// below 0 refused.
TEST(OptionRanges, ThreadsFromZeroToTheMost) {
    const RangeCase threads{
        {"-threads"}, {}, 0, kMaxThreads, kStatusBadThreads, [](const EncoderSettings& s) {
            return s.threads;
        }};
    for (const long long n : {0LL, 1LL, static_cast<long long>(kMaxThreads)}) {
        const Outcome o = apply(threads, n);
        EXPECT_EQ(o.status, kSetupOk) << n;
        EXPECT_EQ(o.taken, n);
        EXPECT_EQ(o.warnings, 0u) << n;
    }
    const Outcome above = apply(threads, kMaxThreads + 1);
    EXPECT_EQ(above.status, kSetupOk);
    EXPECT_EQ(above.taken, kMaxThreads);
    EXPECT_EQ(above.warnings, 1u);
    EXPECT_EQ(apply(threads, -1).status, kStatusBadThreads);
}

}  // namespace
}  // namespace vomex
