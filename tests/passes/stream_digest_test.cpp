// Pinned digests of streams coded without -hq: the designed encoder's output
// may change only where a mended fault changes it. Whoever changes a digest
// adds a line to its history saying which change moved it and why; a digest
// that moves for any other reason is a leak of an opt-in tool (or of a speed
// change) into the designed path.
//
// Pass 2 codes what the first-pass statistics file says, so a two-pass
// stream pins that file's decisions too (the file itself names its paths).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "clip_generator.h"
#include "support/in_process_job.h"

namespace vomex {
namespace {

// FNV-1a, 64 bits: enough to tell streams apart, and no library needed.
std::uint64_t digest(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

struct DigestCase {
    const char* what;
    clipgen::ClipRecipe clip;
    std::vector<std::string> options;
    std::string ini;     // VX.ini beside the program; empty: none
    const char* stream;  // pinned digest of the stream
};

void PrintTo(const DigestCase& c, std::ostream* os) {
    *os << c.what;
}

class StreamDigest : public ::testing::TestWithParam<DigestCase> {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_digest_XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::vector<std::uint8_t> code(const DigestCase& c,
                                   const std::vector<std::string>& extra = {}) {
        const std::string input = dir + "/in.y4m";
        const std::string output = dir + "/out.m2v";
        EXPECT_TRUE(clipgen::write_y4m(input, c.clip));
        std::filesystem::remove(dir + "/VX.ini");
        if (!c.ini.empty()) std::ofstream(dir + "/VX.ini") << c.ini;
        std::vector<std::string> arguments = {"-i", input, "-o", output, "-threads", "2"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto job = testing::run_in_process(arguments, dir);
        EXPECT_EQ(job->setup_status, 0) << job->setup_message;
        EXPECT_EQ(job->state.exit_status.load(), kExitStatusFinished);
        return testing::read_file_bytes(output);
    }

    std::string dir;
};

TEST_P(StreamDigest, DesignedStreamIsPinned) {
    const DigestCase& c = GetParam();
    const std::vector<std::uint8_t> stream = code(c);
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(hex(digest(stream)), c.stream) << "stream of " << stream.size() << " bytes";
}

// The quality tools are opt-in: the same job with -hq codes another stream
// (which the thread-identity and job tests decode), and leaves the designed
// one as pinned.
TEST_P(StreamDigest, QualityToolsCodeAnotherStream) {
    const DigestCase& c = GetParam();
    const std::vector<std::uint8_t> designed = code(c);
    const std::vector<std::uint8_t> tuned = code(c, {"-hq"});
    ASSERT_FALSE(tuned.empty());
    EXPECT_NE(digest(tuned), digest(designed));
}

clipgen::ClipRecipe clip(int frames, clipgen::Pattern pattern, std::vector<int> cuts = {},
                         char interlace = 'p', int rate_num = 25, int rate_den = 1) {
    clipgen::ClipRecipe recipe;
    recipe.rate_num = rate_num;
    recipe.rate_den = rate_den;
    recipe.width = 352;
    recipe.height = 288;
    recipe.frames = frames;
    recipe.pattern = pattern;
    recipe.pan_x_half = 5;
    recipe.pan_y_half = 3;
    recipe.cuts = std::move(cuts);
    recipe.interlace = interlace;
    return recipe;
}

// History of the pinned digests (newest last):
// - all cases: pinned at the designed encoder as of the quality tools' start.
// - "two-pass with the maximum equal to the average": 184d9d9ffdd33762 ->
//   397d0579e2692fdc by the maximum fit (rate_control.h), which codes a GOP
//   held at the maximum again until it ends within 1.5 % under it instead of
//   up to a whole raise step below.
INSTANTIATE_TEST_SUITE_P(
    Jobs, StreamDigest,
    ::testing::Values(DigestCase{"two-pass normal, automatic groups, a cut",
                                 clip(30, clipgen::Pattern::moving, {14}),
                                 {"-b", "2500", "-maxbitrate", "6000"},
                                 "",
                                 "6b229274fe4b4096"},
                      DigestCase{"two-pass with the maximum equal to the average",
                                 clip(30, clipgen::Pattern::noise),
                                 {"-b", "2500", "-maxbitrate", "2500", "-gop", "12", "2"},
                                 "",
                                 "397d0579e2692fdc"},
                      DigestCase{
                          "two-pass fast, interlaced",
                          clip(24, clipgen::Pattern::moving, {}, 't'),
                          {"-b", "3000", "-maxbitrate", "8000", "-profile", "fast", "-interlaced"},
                          "",
                          "a374339b13b06234"},
                      DigestCase{"constant quantizer",
                                 clip(20, clipgen::Pattern::moving, {9}),
                                 {},
                                 "*CQ 5\n",
                                 "78ac329ca6d62e95"},
                      DigestCase{"constant quantizer with maximum bitrate",
                                 clip(24, clipgen::Pattern::moving),
                                 {"-profile", "fast"},
                                 "*CQ_MAXBITRATE 2\n*MAXBITRATE 1500\n",
                                 "0adbd27247688bbc"},
                      DigestCase{"two-pass film with pulldown",
                                 clip(30, clipgen::Pattern::moving, {17}, 'p', 24000, 1001),
                                 {"-b", "2500", "-maxbitrate", "6000", "-pulldown"},
                                 "",
                                 "892eae1d2f179da4"}),
    [](const ::testing::TestParamInfo<DigestCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

}  // namespace
}  // namespace vomex
