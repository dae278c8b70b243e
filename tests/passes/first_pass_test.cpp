#include "passes/first_pass.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "io/output_file.h"
#include "pass_fakes.h"
#include "passes/pass_status.h"
#include "passes/type_split.h"

namespace vomex {
namespace {

using testing::FixedGroups;
using testing::OpenGate;
using testing::RecordingReport;
using testing::ScriptedCoder;

class FirstPassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.width = 64;
        settings.height = 32;
        settings.frame_rate = 25.0;
        settings.frame_rate_code = 3;
        settings.max_bitrate = 8'000'000;
        settings.pass_count = 1;
        settings.cq_mode = true;
        settings.cq_quant = 3.5f;
        // mkdtemp overwrites the X characters in place, so the template has to be a writable
        // array.
        char name[] = "/tmp/vomex_first_pass_XXXXXX";
        dir = mkdtemp(name);
        ASSERT_FALSE(create_output_file(output, dir + "/out.m2v"));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The clock is a local value that advances half a second per call, which keeps timing
    // independent of the machine. The counters are copied out because the context ends with this
    // call. The output is committed only after a finished pass, so output_bytes() is meant to be
    // read after run() returns.
    PassOutcome run(GroupSource& groups, ScriptedCoder& coder) {
        float cpu = 0.0f;
        PassContext pass{settings, gop,  output, coder,
                         groups,   sink, gate,   [&cpu] { return cpu += 0.5f; },
                         tables};
        const PassOutcome outcome = run_first_pass(pass);
        counters = pass.counters;
        if (outcome == PassOutcome::finished && output.file.is_open()) commit_output_file(output);
        return outcome;
    }
    std::vector<std::uint8_t> output_bytes() {
        std::ifstream in(dir + "/out.m2v", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    EncoderSettings settings;
    // The pass context and each test's coder must refer to this same buffer, so a test constructs
    // its ScriptedCoder from it.
    GopBuffer gop;
    OutputFile output;
    RecordingReport sink;
    OpenGate gate;
    PassTables tables;
    PassCounters counters;
    std::string dir;
};

TEST_F(FirstPassTest, CodesEveryGroupInCodingOrderAndWritesTheStream) {
    settings.start_frame = 10;
    settings.frame_count = 20;
    FixedGroups groups(20, 8, 2);
    ScriptedCoder coder(gop);
    ASSERT_EQ(run(groups, coder), PassOutcome::finished);

    // 8 + 8 + 4 frames; first group closed (IBPBPBBP), then open ones.
    EXPECT_EQ(coder.groups, (std::vector<int>{8, 8, 4}));
    // Each group's first display index in the pass, which sets the field cadence.
    EXPECT_EQ(coder.group_starts, (std::vector<std::int64_t>{0, 8, 16}));
    // Stops the test here if pictures are missing, since the next checks index into the list.
    ASSERT_EQ(coder.coded.size(), 20u);
    EXPECT_EQ(coder.coded[0].type, PictureType::I);
    EXPECT_EQ(coder.coded[1].type, PictureType::P);  // IBP: the P comes before its B
    EXPECT_EQ(coder.coded[2].type, PictureType::B);
    for (float q : coder.quants) EXPECT_EQ(q, 3.5f);
    EXPECT_EQ(counters.pictures_coded, 20);
    EXPECT_EQ(counters.i_count + counters.p_count + counters.b_count, 20);
    EXPECT_EQ(counters.i_count, 3);
    EXPECT_EQ(counters.gop_number, 3);
    // Counts from the start of the range: start frame 10 plus 20 coded frames.
    EXPECT_EQ(counters.current_frame, 30);
    EXPECT_EQ(counters.frames_remaining, 0);
    EXPECT_EQ(counters.time_left, 0);
    // Groups are numbered from 1 in the tables, so the third and last group, cut short by the
    // range, is entry 3.
    EXPECT_EQ(tables.group_length[1], 8);
    EXPECT_EQ(tables.group_length[3], 4);
    EXPECT_EQ(coder.anchors.size(), 3u);  // m > 0: every group keeps its anchor

    // The stream: three sequence headers, the pictures and the sequence end code.
    const auto bytes = output_bytes();
    // Twenty pictures of 10 bytes give at least 200 bytes even before headers, which also makes
    // the four-byte look back from the end valid.
    ASSERT_GE(bytes.size(), 200u);
    std::vector<std::size_t> group_starts;
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB3) {
            group_starts.push_back(i);
        }
    }
    // The size comparison below needs exactly three starts; with the end code's position added
    // they form four boundaries.
    ASSERT_EQ(group_starts.size(), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 4, bytes.end()),
              (std::vector<std::uint8_t>{0, 0, 1, 0xB7}));
    // Each group's size as the allocation sees it is what it occupies in the
    // stream, headers included, as pass 2 measures it.
    group_starts.push_back(bytes.size() - 4);
    // Group g spans from boundary g - 1 to boundary g. The last boundary is where the end code
    // begins, so its four bytes belong to no group.
    for (int g = 1; g <= 3; ++g) {
        EXPECT_EQ(tables.first_pass_bytes[g],
                  static_cast<std::int32_t>(group_starts[g] - group_starts[g - 1]))
            << "group " << g;
    }

    EXPECT_EQ(sink.events.front(), "pass 1 20");  // the constant-quantizer pass, 20 frames
    ASSERT_EQ(sink.groups.size(), 3u);
    EXPECT_EQ(sink.last_group().pictures_coded, 20);
    EXPECT_EQ(sink.last_group().percent, 100);
    EXPECT_EQ(sink.last_group().gop.length, 4);
    EXPECT_FALSE(sink.last_group().gop.closed);
    // A single constant-quantizer pass reports bitrates, while the first of two passes leaves them
    // out.
    EXPECT_TRUE(sink.last_group().bitrates.has_value());
    EXPECT_FALSE(sink.last_group().vbv.has_value());
}

TEST_F(FirstPassTest, FirstPassOfTwoPassesWritesNothingToTheStream) {
    settings.pass_count = 2;
    settings.cq_mode = false;
    settings.frame_count = 6;
    FixedGroups groups(6, 6, 0);
    ScriptedCoder coder(gop);
    ASSERT_EQ(run(groups, coder), PassOutcome::finished);
    EXPECT_TRUE(output_bytes().empty());
    EXPECT_EQ(sink.passes, std::vector<PassKind>{PassKind::first_of_two});
    EXPECT_TRUE(coder.anchors.empty());  // m = 0 keeps no anchor
    EXPECT_EQ(sink.last_group().gop.b_pictures, 0);
    EXPECT_FALSE(sink.last_group().bitrates.has_value());
}

// One group of 15 with two B-pictures between anchors contains all three picture types, so each
// factor of the split is exercised.
TEST_F(FirstPassTest, HqSplitsTheConstantQuantizerBetweenThePictureTypes) {
    settings.frame_count = 15;
    settings.quality_tools = true;
    FixedGroups groups(15, 15, 2);
    ScriptedCoder coder(gop);
    ASSERT_EQ(run(groups, coder), PassOutcome::finished);
    ASSERT_EQ(coder.quants.size(), 15u);
    // Quantizers and coded pictures are both recorded in coding order, so the same index refers to
    // the same picture.
    for (std::size_t k = 0; k < coder.quants.size(); ++k) {
        const PictureType type = coder.coded[k].type;
        const float factor = type == PictureType::I   ? kConstantQuantizerSplit.i
                             : type == PictureType::P ? kConstantQuantizerSplit.p
                                                      : kConstantQuantizerSplit.b;
        EXPECT_FLOAT_EQ(coder.quants[k], 3.5f * factor) << "picture " << k;
    }
    EXPECT_LT(coder.quants[0], 3.5f);  // the I-picture finer than the given quantizer
}

TEST_F(FirstPassTest, FirstPassOfTwoKeepsOneQuantizerAndCountsSizesPerType) {
    settings.pass_count = 2;
    settings.cq_mode = false;
    settings.quality_tools = true;  // the split needs pass 1 at one quantizer
    settings.frame_count = 30;
    FixedGroups groups(30, 15, 2);
    ScriptedCoder coder(gop);
    ASSERT_EQ(run(groups, coder), PassOutcome::finished);
    for (float q : coder.quants) EXPECT_EQ(q, 3.5f);
    std::array<std::int64_t, 3> pictures{};
    // Tallies the types the coder really received, as an independent count to hold against the
    // table.
    for (const GroupPicture& picture : coder.coded) ++pictures[type_index(picture.type)];
    const TypeSizes& sizes = tables.first_pass_type_sizes;
    EXPECT_EQ(sizes.pictures, pictures);
    EXPECT_EQ(pictures[type_index(PictureType::I)], 2);
    // Pictures of 10 bytes; an I-picture also holds the bits that align its
    // group's headers.
    EXPECT_EQ(sizes.bits[type_index(PictureType::P)], pictures[type_index(PictureType::P)] * 80);
    EXPECT_EQ(sizes.bits[type_index(PictureType::B)], pictures[type_index(PictureType::B)] * 80);
    EXPECT_GE(sizes.bits[type_index(PictureType::I)], 2 * 80);
    // Aligning to a byte takes 0 to 7 bits, so two I-pictures of 80 bits total between 160 and
    // 174. The headers themselves are therefore not counted as picture bits.
    EXPECT_LE(sizes.bits[type_index(PictureType::I)], 2 * 87);
}

// A job clock that moves 10 ms per coded picture: the pass codes at 100 fps.
// The reports come at the first group at or past each whole second and at
// the end,
// and every one of them says 100 fps, the short last group too (one group's
// frames over the previous group's time would say 33).
TEST_F(FirstPassTest, ReportsSmoothedProgressAtASteadyInterval) {
    settings.frame_count = 305;
    FixedGroups groups(305, 15, 2);
    ScriptedCoder coder(gop);
    JobProgress progress;
    progress.meter.start_job(1, settings.frame_count);
    PassContext pass{
        settings, gop,  output, coder,
        groups,   sink, gate,   [&coder] { return 0.01f * static_cast<float>(coder.coded.size()); },
        tables};
    pass.progress = &progress;
    ASSERT_EQ(run_first_pass(pass), PassOutcome::finished);

    std::vector<int> due_at;
    for (const GroupReport& g : sink.groups) {
        EXPECT_NEAR(g.recent_fps, 100.0, 0.5) << g.pictures_coded;
        if (g.progress_due) due_at.push_back(g.pictures_coded);
    }
    EXPECT_EQ(due_at, (std::vector<int>{105, 210, 300, 305}));
    EXPECT_EQ(sink.last_group().job_time_left_seconds, 0);
    EXPECT_EQ(sink.groups[9].job_time_left_seconds, 2);  // 155 frames left at 100 fps
}

TEST_F(FirstPassTest, StopsAtTheGateWhenTheWorkerIsTerminated) {
    settings.frame_count = 30;
    FixedGroups groups(30, 15, 2);
    ScriptedCoder coder(gop);
    // Five permits against a group of 15 make the stop fall inside the first group, showing that
    // the gate is consulted per picture and not just between groups.
    gate.passes_left = 5;
    EXPECT_EQ(run(groups, coder), PassOutcome::terminated);
    EXPECT_EQ(coder.coded.size(), 5u);
}

TEST(PassCounters, Formulas) {
    EXPECT_EQ(group_speed(15, 0.0f), 0);
    // 15 / 0.4 is 37.5, and the fraction is dropped. Zero elapsed time gives 0 instead of a
    // division.
    EXPECT_EQ(group_speed(15, 0.4f), 37);
    EXPECT_EQ(estimated_time_left(100, 0, 100, 0.0f), 0);
    EXPECT_EQ(estimated_time_left(100, 15, 85, 3.0f), 17);  // 85 * 3 / 15
    EXPECT_EQ(estimated_time_left(100, 100, 0, 20.0f), 0);
    // 400,000 x 25 / 15 is 666,666.67, cut to a whole number, whereas the average in kbit/s below
    // is rounded.
    EXPECT_EQ(group_bitrate(400'000, 25.0, 15), 666'666);
    EXPECT_EQ(average_bitrate_kbps(3'000'000, 25.0, 15), 5000);
    EXPECT_EQ(average_bitrate_kbps(20'500, 1.0, 1), 21);  // 20.5 rounds away from zero
    // The second argument is the frames still to code: 1 of 200 done is 0.5 percent, and 2 of 3
    // done is 66.7, shown as 67.
    EXPECT_EQ(progress_percent(200, 199), 1);             // 0.5 rounds up
    EXPECT_EQ(progress_percent(3, 1), 67);
}

}  // namespace
}  // namespace vomex
