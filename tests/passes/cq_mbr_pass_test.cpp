#include "passes/cq_mbr_pass.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "io/output_file.h"
#include "pass_fakes.h"
#include "passes/constant_quantizer.h"

namespace vomex {
namespace {

using testing::FixedGroups;
using testing::OpenGate;
using testing::RecordingReport;

// What a size rule is told about the picture to be coded.
struct PictureCall {
    int group = 0;    // 1 for the first group
    int attempt = 0;  // 0 for the first coding of the group
    int k = 0;        // coding position
    PictureType type = PictureType::I;
    float quant = 0.0f;
    std::int32_t gop_bytes = 0;  // bytes in the GOP buffer before the picture
};
using SizeRule = std::function<std::int64_t(const PictureCall&)>;

// A picture coder whose picture sizes come from a rule, usually shrinking
// with the quantizer as a real coder's do. It remembers every coding of every
// group, and keeps a picture counter that undo_group must move back.
class SizedCoder : public SerialPictureCoder, public testing::CodingLog {
  public:
    using Coded = testing::CodedPicture;
    using Coding = testing::RecordedGroup;

    SizedCoder(GopBuffer& gop, SizeRule rule) : gop_(gop), rule_(std::move(rule)) {}

    void begin_group(const GroupStructure&, std::int64_t, const RecordedPictures*) override {
        if (recoding_) {
            ++attempt_;
        } else {
            ++group_;
            attempt_ = 0;
        }
        recoding_ = false;
        codings.push_back({group_, {}, 0});
    }
    void encode_picture(const GroupPicture& picture, float quant, float /*lambda_scale*/) override {
        const std::int32_t bits_before = gop_.gop_bits_total;
        align_to_byte(gop_);
        Coding& coding = codings.back();
        const int k = static_cast<int>(coding.pictures.size());
        std::int64_t bytes = std::max<std::int64_t>(
            1, rule_({group_, attempt_, k, picture.type, quant, gop_.gop_byte_count}));
        // No zero byte, so the payload never looks like a start code.
        put_bits(gop_, coding_type_code(picture.type), 8);
        for (--bytes; bytes >= 4; bytes -= 4)
            put_bits(gop_, static_cast<std::int32_t>(0xAAAAAAAA), 32);
        for (; bytes > 0; --bytes) put_bits(gop_, 0xAA, 8);
        coding.pictures.push_back({picture.type, quant, gop_.gop_bits_total - bits_before});
        coding.group_bits = gop_.gop_bits_total;
        ++picture_counter;
    }
    void keep_anchor(int) override {}
    void undo_group(int pictures) override {
        picture_counter -= pictures;
        recoding_ = true;
        ++undos;
    }

    int picture_counter = 0;
    int undos = 0;

  private:
    GopBuffer& gop_;
    SizeRule rule_;
    int group_ = 0;
    int attempt_ = 0;
    bool recoding_ = false;
};

// A group as the output stream holds it, from its sequence header on.
struct StreamGroup {
    std::int64_t bytes = 0;
    int time_code_frame = 0;  // the GOP header's time code as a frame number
};

bool start_code_at(const std::vector<std::uint8_t>& s, std::size_t i, std::uint8_t code) {
    return i + 3 < s.size() && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == code;
}

std::vector<StreamGroup> split_stream(const std::vector<std::uint8_t>& s, int fps) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 < s.size(); ++i) {
        if (start_code_at(s, i, 0xB3)) starts.push_back(i);
    }
    std::size_t end = s.size();
    if (end >= 4 && start_code_at(s, end - 4, 0xB7)) end -= 4;
    std::vector<StreamGroup> groups;
    for (std::size_t g = 0; g < starts.size(); ++g) {
        const std::size_t stop = g + 1 < starts.size() ? starts[g + 1] : end;
        StreamGroup group;
        group.bytes = static_cast<std::int64_t>(stop - starts[g]);
        for (std::size_t i = starts[g]; i < stop; ++i) {
            if (!start_code_at(s, i, 0xB8)) continue;
            // 25-bit time_code: drop flag, hours 5, minutes 6, marker, seconds 6, pictures 6.
            const std::uint32_t w =
                (std::uint32_t{s[i + 4]} << 24) | (s[i + 5] << 16) | (s[i + 6] << 8) | s[i + 7];
            const int hours = (w >> 26) & 31, minutes = (w >> 20) & 63;
            const int seconds = (w >> 13) & 63, pictures = (w >> 7) & 63;
            group.time_code_frame = ((hours * 60 + minutes) * 60 + seconds) * fps + pictures;
            break;
        }
        groups.push_back(group);
    }
    return groups;
}

class CqMbrPassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.width = 64;
        settings.height = 32;
        settings.frame_rate = 25.0;
        settings.frame_rate_code = 3;
        settings.pass_count = 1;
        settings.cq_mbr_mode = true;
        settings.cq_mbr_quant = 5.0f;
        settings.max_bitrate = 4'000'000;
        settings.vbv_check = false;
        char name[] = "/tmp/vomex_cq_mbr_XXXXXX";
        dir = mkdtemp(name);
        ASSERT_FALSE(create_output_file(output, dir + "/out.m2v"));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    PassOutcome run(GroupSource& groups, SizedCoder& coder) {
        float cpu = 0.0f;
        PassContext pass{settings, gop,  output, coder,
                         groups,   sink, gate,   [&cpu] { return cpu += 0.5f; },
                         tables};
        const PassOutcome outcome = run_cq_mbr_pass(pass, vbv);
        counters = pass.counters;
        if (outcome == PassOutcome::finished) commit_output_file(output);
        return outcome;
    }
    std::vector<StreamGroup> stream_groups() {
        std::ifstream in(dir + "/out.m2v", std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        return split_stream(bytes, 25);
    }
    std::int64_t stream_rate(const StreamGroup& g, int n) const {
        return static_cast<std::int64_t>(std::trunc(g.bytes * 8 * settings.frame_rate / n));
    }

    EncoderSettings settings;
    GopBuffer gop;
    OutputFile output;
    RecordingReport sink;
    OpenGate gate;
    PassTables tables;
    PassCounters counters;
    VbvModel vbv;
    std::string dir;
};

float first_quant_of_type(const SizedCoder::Coding& coding, PictureType type) {
    for (const auto& p : coding.pictures) {
        if (p.type == type) return p.quant;
    }
    return -1.0f;
}

TEST_F(CqMbrPassTest, GroupOverTheMaximumIsCodedAgainWithRaisedFactorsThenSteeredBack) {
    settings.cq_p_factor = 1.2f;
    settings.cq_b_factor = 1.5f;
    settings.frame_count = 70;
    settings.start_frame = 3;
    FixedGroups groups(70, 10, 2);
    // The first coding of group 1 holds exactly 2,400,000 bits: 6,000,000 bit/s
    // over 10 pictures, 1.5 x the maximum. Everything else is small.
    SizedCoder coder(gop, [](const PictureCall& c) -> std::int64_t {
        if (c.group == 1 && c.attempt == 0 && c.k == 9) return 300'000 - c.gop_bytes;
        return 1000;
    });
    ASSERT_EQ(run(groups, coder), PassOutcome::finished);

    ASSERT_EQ(coder.codings.size(), 8u);
    EXPECT_EQ(coder.codings_of(1), 2);
    EXPECT_EQ(coder.codings[0].group_bits, 2'400'000);
    // round(2.5) + 1 = 4 steps: every factor x 1.1^4 = 1.4641.
    const auto& again = coder.codings[1];
    EXPECT_NEAR(first_quant_of_type(again, PictureType::I), 5 * 1.4641, 1e-4);
    EXPECT_NEAR(first_quant_of_type(again, PictureType::P), 5 * 1.2 * 1.4641, 1e-4);
    EXPECT_NEAR(first_quant_of_type(again, PictureType::B), 5 * 1.5 * 1.4641, 1e-4);

    // Steered back by the running mean I-quantizer: 7.32 > 5 resets the raised
    // factors to 1.0; the mean stays above 5 while the ladder walks down (means
    // 6.16, 5.69, 5.39, 5.16), and 4.97 at group 6 resets it.
    const float expected_i[] = {7.3205f, 5.0f, 4.75f, 4.5f, 4.25f, 4.0f, 5.0f};
    const auto accepted = coder.accepted();
    ASSERT_EQ(accepted.size(), 7u);
    for (int g = 0; g < 7; ++g) {
        EXPECT_NEAR(first_quant_of_type(accepted[g], PictureType::I), expected_i[g], 1e-4) << g;
    }
    EXPECT_NEAR(first_quant_of_type(accepted[2], PictureType::P), 5 * 1.2 * 0.95, 1e-5);
    EXPECT_NEAR(first_quant_of_type(accepted[5], PictureType::B), 5 * 1.5 * 0.8, 1e-5);

    // The undo put every counter back: each picture counted once.
    EXPECT_EQ(coder.undos, 1);
    EXPECT_EQ(coder.picture_counter, 70);
    EXPECT_EQ(counters.pictures_coded, 70);
    EXPECT_EQ(counters.i_count, 7);
    EXPECT_EQ(counters.i_count + counters.p_count + counters.b_count, 70);
    EXPECT_EQ(counters.current_frame, 73);
    EXPECT_EQ(counters.frames_remaining, 0);
    EXPECT_EQ(counters.gop_number, 7);

    // The stream holds each accepted coding once, its time codes counting
    // pictures of accepted groups only.
    const auto stream = stream_groups();
    ASSERT_EQ(stream.size(), 7u);
    for (int g = 0; g < 7; ++g) {
        EXPECT_EQ(stream[g].bytes * 8, accepted[g].group_bits) << g;
        EXPECT_EQ(stream[g].time_code_frame, 10 * g) << g;
        EXPECT_LE(stream_rate(stream[g], 10), settings.max_bitrate) << g;
    }
    EXPECT_EQ(sink.passes, std::vector<PassKind>{PassKind::maximum_bitrate_cq});
    EXPECT_EQ(sink.last_group().pictures_coded, 70);
    ASSERT_TRUE(sink.last_group().bitrates.has_value());
    EXPECT_LE(sink.last_group().bitrates->maximum, 4'000'000);
    ASSERT_TRUE(sink.last_group().vbv.has_value());
    EXPECT_EQ(sink.last_group().vbv->underflows, 0);
    EXPECT_EQ(sink.last_group().vbv->fixed, 0);
}

TEST_F(CqMbrPassTest, NoRecodingOnceTheQuantizersReachTheCeiling) {
    struct Case {
        float nominal;
        int codings_per_group;
        float final_quant;
    };
    // Every coding is 10 x the maximum: 5 steps, x 1.61 each time.
    // 20 -> 32.2 clamped to 31; 31 from the start never codes again.
    const Case cases[] = {
        {31.0f, 1, 31.0f}, {30.5f, 2, 31.0f}, {20.0f, 2, 31.0f}, {12.0f, 3, 31.0f}};
    for (const Case& c : cases) {
        SetUp();
        settings.cq_mbr_quant = c.nominal;
        settings.frame_count = 15;
        FixedGroups groups(15, 5, 0);
        SizedCoder coder(gop, [](const PictureCall&) { return 200'000; });
        ASSERT_EQ(run(groups, coder), PassOutcome::finished);
        for (int g = 1; g <= 3; ++g)
            EXPECT_EQ(coder.codings_of(g), c.codings_per_group) << c.nominal;
        for (const auto& coding : coder.accepted()) {
            EXPECT_EQ(first_quant_of_type(coding, PictureType::I), c.final_quant) << c.nominal;
        }
        // Each re-coding followed a coding with every quantizer at most 30.5.
        for (std::size_t i = 1; i < coder.codings.size(); ++i) {
            if (coder.codings[i].group != coder.codings[i - 1].group) continue;
            for (const auto& p : coder.codings[i - 1].pictures) EXPECT_LE(p.quant, 30.5f);
        }
        TearDown();
    }
}

// A mix of easy, hard and impossible groups with the VBV check on: the rules
// hold for every accepted group of the stream.
TEST_F(CqMbrPassTest, AcceptedGroupsKeepTheMaximumAndTheWindowUnlessExhausted) {
    settings.max_bitrate = 8'000'000;
    settings.vbv_check = true;
    settings.frame_count = 120;
    const int n = 12;
    // Bits scale per group; 0 marks an I-picture of 2,000,000 bits at any quantizer.
    const double difficulty[] = {1.0, 1.5, 0.5, 3.0, 12.0, 1.0, 0.0, 1.0, 2.0, 1.0};
    FixedGroups groups(120, n, 2);
    SizedCoder coder(gop, [&](const PictureCall& c) -> std::int64_t {
        const double d = difficulty[c.group - 1];
        if (d == 0.0) return c.type == PictureType::I ? 250'000 : 2'000;
        // At quantizer 5: I 960,000 bits, P 320,000, B 120,000.
        const double base = c.type == PictureType::I   ? 120'000
                            : c.type == PictureType::P ? 40'000
                                                       : 15'000;
        return static_cast<std::int64_t>(d * base * 5.0 / c.quant);
    });
    ASSERT_EQ(run(groups, coder), PassOutcome::finished);

    const auto accepted = coder.accepted();
    const auto stream = stream_groups();
    ASSERT_EQ(accepted.size(), 10u);
    ASSERT_EQ(stream.size(), 10u);
    int exhausted = 0;
    int over_maximum = 0;
    VbvAnchors window;  // recomputed from the accepted pictures
    for (int g = 0; g < 10; ++g) {
        const auto& coding = accepted[g];
        ASSERT_EQ(stream[g].bytes * 8, coding.group_bits);
        const float top =
            std::max_element(coding.pictures.begin(), coding.pictures.end(), [](auto& a, auto& b) {
                return a.quant < b.quant;
            })->quant;
        if (stream_rate(stream[g], n) > settings.max_bitrate) {
            ++over_maximum;
            EXPECT_GT(top, 30.5f) << "group " << g + 1
                                  << " is over the maximum with re-codings left";
        }
        bool overflow = false;
        for (const auto& p : coding.pictures) {
            if (p.type == PictureType::B) {
                window.b_size = p.bits;
            } else {
                window.older_anchor = window.newer_anchor;
                window.newer_anchor = p.bits;
                window.b_size = 0;
            }
            overflow |= std::int64_t{window.older_anchor} + window.newer_anchor + window.b_size >
                        kVbvBufferBits;
        }
        if (overflow) {
            // Only after the first coding and 32 re-codings for the window,
            // or once a raised picture sits at the ceiling, where the
            // re-codings left would change nothing and are not made.
            ++exhausted;
            EXPECT_TRUE(coder.codings_of(g + 1) == 1 + kMaxVbvRetries || top == 31.0f)
                << "group " << g + 1 << " overflows the buffer";
        }
    }
    // Group 5 cannot get under the maximum even at 31; groups 5 and 7 hold
    // I-pictures larger than the whole buffer.
    EXPECT_EQ(over_maximum, 1);
    EXPECT_EQ(exhausted, 2);
    EXPECT_GT(vbv.detected, 0);
    EXPECT_EQ(vbv.detected - vbv.fixed, exhausted);
    EXPECT_EQ(sink.last_group().vbv->underflows, vbv.detected);
    EXPECT_EQ(sink.last_group().vbv->fixed, vbv.fixed);
    EXPECT_EQ(coder.picture_counter, 120);
    EXPECT_EQ(counters.pictures_coded, 120);
    for (int g = 0; g < 10; ++g) EXPECT_EQ(stream[g].time_code_frame, n * g) << g;
    EXPECT_EQ(coder.repeated_codings(), 0);
}

TEST_F(CqMbrPassTest, ShortGroupAfterAnExhaustedOneIsStillCodedAgain) {
    settings.frame_count = 16;
    FixedGroups groups(16, 15, 2);  // 15 pictures, then a single I-picture
    // Group 1 is over the maximum at any quantizer; group 2's I-picture is
    // 100,000 bytes at quantizer 5 (20 Mbit/s for one picture) and shrinks.
    SizedCoder coder(gop, [](const PictureCall& c) -> std::int64_t {
        if (c.group == 1) return 200'000;
        return static_cast<std::int64_t>(100'000 * 5.0 / c.quant);
    });
    ASSERT_EQ(run(groups, coder), PassOutcome::finished);
    // The P- and B-quantizers of group 1 ended at 31, but group 2 codes none:
    // its I-picture goes 5 -> 8.05 -> 12.97 -> 20.88 (5 steps each) -> 25.27
    // (2 steps), where 19,786 bytes make 3,957,200 bit/s.
    ASSERT_EQ(coder.codings_of(2), 5);
    EXPECT_NEAR(coder.accepted()[1].pictures[0].quant, 5 * std::pow(1.1, 17), 1e-3);
    const auto stream = stream_groups();
    ASSERT_EQ(stream.size(), 2u);
    EXPECT_GT(stream_rate(stream[0], 15), settings.max_bitrate);  // exhausted at 31
    EXPECT_LE(stream_rate(stream[1], 1), settings.max_bitrate);
}

TEST_F(CqMbrPassTest, VbvRecodingRaisesTheLargestPictureAndStartsFromTheGroupBefore) {
    settings.max_bitrate = 50'000'000;
    settings.vbv_check = true;
    settings.frame_count = 4;
    FixedGroups groups(4, 2, 0);  // I P, I P
    // Group 2: I 900,000 bits at any quantizer, P 1,000,000 bits at quantizer 5.
    SizedCoder coder(gop, [](const PictureCall& c) -> std::int64_t {
        if (c.group == 1) return 1250;
        if (c.type == PictureType::I) return 112'500;
        return static_cast<std::int64_t>(125'000 * 5.0 / c.quant);
    });
    ASSERT_EQ(run(groups, coder), PassOutcome::finished);
    // 900,000 + 1,000,000 underflows; the P-picture is the larger one and gets
    // 0.5 (mean quantizer 5): 909,090 bits fit. Checked again from the anchors
    // of group 1, the I-picture meets a small anchor and no second underflow.
    ASSERT_EQ(coder.codings_of(2), 2);
    const auto& again = coder.codings.back();
    EXPECT_EQ(again.pictures[0].quant, 5.0f);
    EXPECT_EQ(again.pictures[1].quant, 5.5f);
    EXPECT_EQ(vbv.detected, 1);
    EXPECT_EQ(vbv.fixed, 1);
}

TEST_F(CqMbrPassTest, PictureRaisedToTheCeilingIsNotCodedAgainForTheWindow) {
    struct Case {
        float nominal;
        int codings;
    };
    // The window check raises the I-picture by 1 per re-coding until its 32
    // are spent; from 31 on the quantizers no longer change, so the group is
    // coded once per distinct set: from 20, 12 times; from 31, once.
    const Case cases[] = {{20.0f, 12}, {31.0f, 1}};
    for (const Case& c : cases) {
        SetUp();
        settings.cq_mbr_quant = c.nominal;
        settings.max_bitrate = 50'000'000;
        settings.vbv_check = true;
        settings.frame_count = 2;
        FixedGroups groups(2, 2, 0);  // I P
        // An I-picture larger than the buffer at any quantizer.
        SizedCoder coder(gop, [](const PictureCall& p) -> std::int64_t {
            return p.type == PictureType::I ? 250'000 : 1'250;
        });
        ASSERT_EQ(run(groups, coder), PassOutcome::finished);

        EXPECT_EQ(coder.codings_of(1), c.codings) << c.nominal;
        EXPECT_EQ(coder.repeated_codings(), 0) << c.nominal;
        EXPECT_EQ(coder.accepted()[0].pictures[0].quant, 31.0f) << c.nominal;
        // Every check ran as after a coding: the first and 32 re-checks.
        EXPECT_EQ(vbv.detected, 1 + kMaxVbvRetries) << c.nominal;
        EXPECT_EQ(vbv.fixed, kMaxVbvRetries) << c.nominal;
        EXPECT_EQ(sink.last_group().vbv->underflows, 1 + kMaxVbvRetries) << c.nominal;
        // The stream holds the group once, as coded.
        const auto stream = stream_groups();
        ASSERT_EQ(stream.size(), 1u) << c.nominal;
        EXPECT_EQ(stream[0].bytes * 8, coder.accepted()[0].group_bits) << c.nominal;
        EXPECT_EQ(coder.picture_counter, 2) << c.nominal;
        EXPECT_EQ(counters.pictures_coded, 2) << c.nominal;
        TearDown();
    }
}

TEST_F(CqMbrPassTest, StopsAtTheGateWhileCodingAGroupAgain) {
    settings.frame_count = 20;
    FixedGroups groups(20, 10, 2);
    SizedCoder coder(gop, [](const PictureCall&) { return 200'000; });
    // The first coding (a pass before each of its ten pictures and one after
    // the last) and half of the second.
    gate.passes_left = 16;
    EXPECT_EQ(run(groups, coder), PassOutcome::terminated);
    EXPECT_EQ(coder.codings.size(), 2u);
    EXPECT_EQ(coder.codings[1].pictures.size(), 5u);
}

TEST_F(CqMbrPassTest, PlainModeCodesEveryTypeAtTheConstantQuantizer) {
    settings.cq_mbr_mode = false;
    settings.cq_mode = true;
    settings.cq_quant = 4.5f;
    settings.cq_p_factor = 2.0f;
    settings.cq_b_factor = 3.0f;
    settings.frame_count = 30;
    FixedGroups groups(30, 15, 2);
    // Far over the maximum: the plain mode never codes a group again.
    SizedCoder coder(gop, [](const PictureCall&) { return 100'000; });
    float cpu = 0.0f;
    PassContext pass{
        settings, gop, output, coder, groups, sink, gate, [&cpu] { return cpu += 0.5f; }, tables};
    ASSERT_EQ(run_first_pass(pass), PassOutcome::finished);
    ASSERT_EQ(coder.codings.size(), 2u);
    for (const auto& coding : coder.codings) {
        for (const auto& p : coding.pictures) EXPECT_EQ(p.quant, 4.5f) << coding_type_code(p.type);
    }
}

}  // namespace
}  // namespace vomex
