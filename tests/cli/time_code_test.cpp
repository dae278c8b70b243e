// GOP time codes as a player reads them: a 29.97 stream labels its groups in
// drop-frame across minutes 1, 2 and 10 (the labels ;00 and ;01 of other
// minutes never appear), 25 fps counts every label, and the stream decodes
// whole in both reference decoders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clip_generator.h"
#include "run_program.h"
#include "support/reference_decoders.h"
#include "support/stream_groups.h"

namespace vomex {
namespace {

constexpr int kFrames = 48;
constexpr int kGroup = 12;

struct Label {
    int minutes, seconds, pictures;
    bool operator==(const Label&) const = default;
};

// The labels of display frames first, first + step, ... as the drop-frame rule
// makes them: counted at 30 per second from 00:00:00;00, skipping ;00 and ;01
// at the start of every minute not divisible by ten.
std::vector<Label> drop_frame_labels(int first, int step, int count) {
    std::vector<Label> labels;
    int frame = 0;
    for (int minute = 0; minute < 60 && static_cast<int>(labels.size()) < count; ++minute) {
        for (int second = 0; second < 60; ++second) {
            for (int picture = 0; picture < 30; ++picture) {
                if (minute % 10 != 0 && second == 0 && picture < 2) continue;
                if (frame >= first && (frame - first) % step == 0 &&
                    static_cast<int>(labels.size()) < count) {
                    labels.push_back({minute, second, picture});
                }
                ++frame;
            }
        }
    }
    return labels;
}

class TimeCodes : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_timecode_XXXXXX";
        dir = ::mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Encodes a clip at the rate with the start label and gives the labels
    // of its groups, read back from their headers.
    std::vector<testing::GroupTimeCode> labels(int rate_num, int rate_den,
                                               const std::string& start) {
        clipgen::ClipRecipe clip;
        clip.width = 64;
        clip.height = 64;
        clip.rate_num = rate_num;
        clip.rate_den = rate_den;
        clip.frames = kFrames;
        EXPECT_TRUE(clipgen::write_y4m(dir + "/in.y4m", clip));
        std::ofstream(dir + "/tc.ini") << "*CQ 4\n*TIMECODE " << start << "\n";
        const auto run = testing::run_program(
            VOMEX_BINARY,
            {"-i", "in.y4m", "-o", "out.m2v", "-ini", "tc.ini", "-gop", "12", "2", "-noscene"},
            dir);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const auto stream = testing::read_file_bytes(dir + "/out.m2v");
        const auto av = testing::decode_with_libavcodec(stream);
        const auto m2 = testing::decode_with_libmpeg2(stream);
        EXPECT_TRUE(av.ok) << av.error;
        EXPECT_TRUE(m2.ok) << m2.error;
        EXPECT_EQ(av.pictures.size(), std::size_t{kFrames});
        EXPECT_EQ(m2.pictures.size(), std::size_t{kFrames});
        for (std::size_t i = 0; i < av.pictures.size() && i < m2.pictures.size(); ++i) {
            const clipgen::Frame source = clipgen::make_frame(clip, static_cast<int>(i));
            EXPECT_GE(testing::plane_psnr(av.pictures[i].y, source.y), 30.0) << i;
            EXPECT_GE(testing::plane_psnr(av.pictures[i].y, m2.pictures[i].y), 48.0) << i;
        }
        std::vector<testing::GroupTimeCode> codes;
        for (const testing::StreamGroup& group : testing::split_groups(stream)) {
            codes.push_back(group.time_code);
        }
        return codes;
    }

    std::string dir;
};

TEST_F(TimeCodes, NtscGroupsCountInDropFrameAcrossMinutes) {
    struct Case {
        std::string start;  // a label shortly before the minute
        int first_frame;    // the display frame it names
    };
    // 00:00:59;20, 00:01:59;20 (1798 frames in minute 1), 00:09:59;20.
    const Case cases[] = {{"0 0 59 20", 1790}, {"0 1 59 20", 3588}, {"0 9 59 20", 17'972}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        const auto codes = labels(30000, 1001, c.start);
        const std::vector<Label> expected =
            drop_frame_labels(c.first_frame, kGroup, kFrames / kGroup);
        ASSERT_EQ(codes.size(), expected.size());
        for (std::size_t g = 0; g < codes.size(); ++g) {
            SCOPED_TRACE("group " + std::to_string(g));
            EXPECT_TRUE(codes[g].drop_frame);
            EXPECT_EQ(codes[g].hours, 0);
            EXPECT_EQ((Label{codes[g].minutes, codes[g].seconds, codes[g].pictures}), expected[g]);
        }
    }
    // The second group of the first case: 1802 is 00:01:00;04.
    const auto codes = labels(30000, 1001, "0 0 59 20");
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ((Label{codes[1].minutes, codes[1].seconds, codes[1].pictures}), (Label{1, 0, 4}));
}

TEST_F(TimeCodes, PalGroupsCountEveryLabel) {
    const auto codes = labels(25, 1, "0 0 59 20");
    const Label expected[] = {{0, 59, 20}, {1, 0, 7}, {1, 0, 19}, {1, 1, 6}};
    ASSERT_EQ(codes.size(), std::size(expected));
    for (std::size_t g = 0; g < codes.size(); ++g) {
        EXPECT_FALSE(codes[g].drop_frame);
        EXPECT_EQ((Label{codes[g].minutes, codes[g].seconds, codes[g].pictures}), expected[g]);
    }
}

TEST_F(TimeCodes, ADropFrameLabelThatDoesNotExistIsRefusedWithItsLine) {
    clipgen::ClipRecipe clip;
    clip.width = 64;
    clip.height = 64;
    clip.rate_num = 30000;
    clip.rate_den = 1001;
    clip.frames = 8;
    ASSERT_TRUE(clipgen::write_y4m(dir + "/in.y4m", clip));
    std::ofstream(dir + "/tc.ini") << "*CQ 4\n*TIMECODE 0 2 0 1\n";
    const auto run = testing::run_program(VOMEX_BINARY,
                                          {"-i", "in.y4m", "-o", "out.m2v", "-ini", "tc.ini"}, dir);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(" ERROR, can't process ini file: *TIMECODE, line 2: 0:2:0;1 does not "
                           "exist in drop-frame time code"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.m2v"));
}

}  // namespace
}  // namespace vomex
