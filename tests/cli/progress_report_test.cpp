// What the program tells a user and a front end about a job: whole messages
// on standard error and in the log, the closing summary against the stream it
// describes, and the -progress blocks read back as a front end reads them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "clip_generator.h"
#include "run_program.h"
#include "support/reference_decoders.h"
#include "support/stream_groups.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::run_program;

// Runs the built program on a generated clip in a scratch folder and compares what it reports with
// the stream it writes. The program's working folder is dir, so the arguments use relative names
// while the checks put dir in front. Figures from the summary, the progress blocks and the stats
// table are read back as numbers and set against the file size, the stream's own pictures and two
// decoders. For refused jobs the checks turn to the exit status, the message and the absence of
// out.m2v.
constexpr int kFrames = 50;

// The quality checks call this again to rebuild the source frames, so it has to describe the same
// clip that SetUp wrote. The frame rate is left at the recipe's default, and the summary test
// counts on 25 frames per second.
clipgen::ClipRecipe small_clip() {
    clipgen::ClipRecipe clip;
    clip.width = 176;
    clip.height = 144;
    clip.frames = kFrames;
    return clip;
}

class ProgressReport : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_progress_XXXXXX";
        dir = mkdtemp(name);
        ASSERT_TRUE(clipgen::write_y4m(dir + "/in.y4m", small_clip()));
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a program reads it. Jobs using it need no -b or -maxbitrate.
        std::ofstream(dir + "/cq.ini") << "*CQ 4\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    // The stream decodes whole with both decoders, close to the source.
    void expect_stream_decodes() const {
        const auto stream = testing::read_file_bytes(dir + "/out.m2v");
        const auto av = testing::decode_with_libavcodec(stream);
        const auto m2 = testing::decode_with_libmpeg2(stream);
        // A failed ASSERT leaves this helper but not the test that called it. The counts are
        // settled before the loop because it indexes both picture lists up to kFrames.
        ASSERT_TRUE(av.ok) << av.error;
        ASSERT_TRUE(m2.ok) << m2.error;
        ASSERT_EQ(av.pictures.size(), std::size_t{kFrames});
        ASSERT_EQ(m2.pictures.size(), std::size_t{kFrames});
        const clipgen::ClipRecipe clip = small_clip();
        for (int i = 0; i < kFrames; ++i) {
            const clipgen::Frame source = clipgen::make_frame(clip, i);
            // Coding loss against the source may be considerable, so 30 dB is enough here. The two
            // decoders read the same bits and should differ by little more than rounding, hence 48
            // dB.
            EXPECT_GE(testing::plane_psnr(av.pictures[i].y, source.y), 30.0) << i;
            EXPECT_GE(testing::plane_psnr(av.pictures[i].y, m2.pictures[i].y), 48.0) << i;
        }
    }

    std::string dir;
};

TEST_F(ProgressReport, WithoutArgumentsTheWholeListOfWhatIsMissing) {
    const auto run = run_program(VOMEX_BINARY, {}, dir);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("missing: input file (-i), output file (-o), bitrate (-b), "
                           "maxbitrate (-maxbitrate)\n"),
              std::string::npos)
        << run.err;
}

// A warning longer than the status line is whole on standard error and in
// the log.
TEST_F(ProgressReport, LongWarningIsWholeOnStandardErrorAndInTheLog) {
    const std::string ratio(150, '7');
    const std::string warning =
        " warning, -aspectratio " + ratio + " is not 1:1, 4:3, 16:9 or 2.21:1, 16:9 used\n";
    // The text comes to 217 characters: 23 before the ratio, its 150 digits and 44 after it,
    // newline included. A shorter wording or ratio that no longer tests the length fails here.
    ASSERT_GT(warning.size(), 160u);
    const auto run = run_program(VOMEX_BINARY,
                                 {"-i", "in.y4m", "-o", "out.m2v", "-ini", "cq.ini", "-log",
                                  "job.log", "-aspectratio", ratio},
                                 dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
    EXPECT_NE(read_text(dir + "/job.log").find(warning), std::string::npos);
    expect_stream_decodes();
}

// The summary's figures, read back from standard error, against the stream:
// its size from the file, its bitrate from that size over its duration.
TEST_F(ProgressReport, SummaryLineDescribesTheStream) {
    const auto run = run_program(
        VOMEX_BINARY, {"-i", "in.y4m", "-o", "out.m2v", "-ini", "cq.ini", "-log", "job.log"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The groups are 1 frames, 2 seconds, 3 average, 4 peak, 5 bytes and 6 speed. The wall time is
    // matched but not captured, since it varies from run to run. The fixed 0:00: limits the test
    // to clips shorter than a minute.
    static const std::regex kSummary(
        "summary: ([0-9]+) frames, running time 0:00:([0-9.]+), average ([0-9]+) kbit/s, peak "
        "([0-9]+) kbit/s, ([0-9]+) bytes, wall time [0-9:.]+, ([0-9.]+) fps\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.err, m, kSummary)) << run.err;
    const auto size = static_cast<long long>(fs::file_size(dir + "/out.m2v"));
    const double duration = kFrames / 25.0;
    EXPECT_EQ(std::stoi(m[1]), kFrames);
    EXPECT_DOUBLE_EQ(std::stod(m[2]), duration);
    EXPECT_EQ(std::stoll(m[5]), size);
    // For example, 250000 bytes over 2.0 s are 2000000 bits, or 1000 kbit/s. The result is rounded
    // to the nearest whole number, so a summary that cut off the fraction could be one too low.
    EXPECT_EQ(std::stoi(m[3]), static_cast<int>(std::lround(size * 8.0 / duration / 1000.0)));
    // The peak may lie up to a tenth below the average. With an average of 1001 the integer
    // arithmetic gives 9009 / 10 = 900 as the lowest peak accepted.
    EXPECT_GE(std::stoi(m[4]), std::stoi(m[3]) * 9 / 10);  // the peak group, headers included
    EXPECT_GT(std::stod(m[6]), 0.0);
    // The same line closes the log.
    EXPECT_NE(read_text(dir + "/job.log").find(m[0].str()), std::string::npos);
    expect_stream_decodes();
}

using Block = std::map<std::string, std::string>;

// Splits key=value lines into blocks, each ended by its state line. The list starts with one empty
// block and a state line opens the next, so complete text leaves an empty block at the end, which
// is dropped: frame=1, state=continue, frame=50, state=end makes three blocks, then two. Empty
// text gives none. A key repeated within a block keeps its last value, and a line without = counts
// as a failure and is skipped.
std::vector<Block> parse_blocks(const std::string& text) {
    std::vector<Block> blocks(1);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        EXPECT_NE(eq, std::string::npos) << line;
        if (eq == std::string::npos) continue;
        blocks.back()[line.substr(0, eq)] = line.substr(eq + 1);
        if (line.starts_with("state=")) blocks.emplace_back();
    }
    EXPECT_TRUE(blocks.back().empty()) << "a block without its state line";
    blocks.pop_back();
    return blocks;
}

TEST_F(ProgressReport, ProgressBlocksReadBackToTheFinishedStream) {
    for (const std::string& target : {std::string("prog.txt"), std::string("-")}) {
        SCOPED_TRACE(target);
        const auto run = run_program(VOMEX_BINARY,
                                     {"-i", "in.y4m", "-o", "out.m2v", "-b", "1500", "-maxbitrate",
                                      "4000", "-progress", target},
                                     dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::vector<Block> blocks =
            parse_blocks(target == "-" ? run.out : read_text(dir + "/prog.txt"));
        // Pass 1 and pass 2 each end with a report; the job with its end.
        ASSERT_GE(blocks.size(), 3u);
        int last_pass = 1;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const Block& b = blocks[i];
            for (const char* key : {"frame", "pass", "fps", "bitrate_kbps", "out_bytes",
                                    "elapsed_s", "eta_s", "state"}) {
                // A map holds a key at most once, so this tests that the key is present, not that
                // it was printed once. The at() calls below throw on a missing key, which fails
                // the test as well.
                EXPECT_EQ(b.count(key), 1u) << key << " in block " << i;
            }
            EXPECT_EQ(b.at("state"), i + 1 == blocks.size() ? "end" : "continue");
            EXPECT_GE(std::stoi(b.at("pass")), last_pass);
            last_pass = std::stoi(b.at("pass"));
            EXPECT_GE(std::stod(b.at("fps")), 0.0);
            EXPECT_GE(std::stoi(b.at("eta_s")), 0);
            // Pass 1 of two makes no stream yet.
            if (b.at("pass") == "1") {
                EXPECT_EQ(b.at("bitrate_kbps"), "N/A");
            }
        }
        const Block& end = blocks.back();
        EXPECT_EQ(end.at("frame"), std::to_string(kFrames));
        EXPECT_EQ(end.at("pass"), "2");
        EXPECT_EQ(end.at("eta_s"), "0");
        EXPECT_EQ(std::stoll(end.at("out_bytes")),
                  static_cast<long long>(fs::file_size(dir + "/out.m2v")));
        expect_stream_decodes();
    }
}

// One line of the stats table. The psnr column stays text because it is empty when the job ran
// without -psnr, which a number could not show.
struct StatsRow {
    int display = 0;
    int coded = 0;
    char type = '?';
    std::int64_t bits = 0;
    double quantizer = 0.0;
    std::string psnr;
};

std::vector<StatsRow> read_stats(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "display,coded,type,bits,quantizer,psnr_y");
    std::vector<StatsRow> rows;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        StatsRow r;
        std::string field;
        std::getline(fields, field, ',');
        r.display = std::stoi(field);
        std::getline(fields, field, ',');
        r.coded = std::stoi(field);
        std::getline(fields, field, ',');
        r.type = field.empty() ? '?' : field[0];
        std::getline(fields, field, ',');
        r.bits = std::stoll(field);
        std::getline(fields, field, ',');
        r.quantizer = std::stod(field);
        std::getline(fields, r.psnr);
        rows.push_back(r);
    }
    return rows;
}

// One row per picture of the stream, in coding order, with the stream's own
// picture types and sizes; with -psnr, the encoder's own reconstruction
// measured against the source, which a decoder reproduces.
TEST_F(ProgressReport, StatsRowsDescribeEveryPictureOfTheStream) {
    struct Case {
        std::vector<std::string> mode;
        bool psnr;
    };
    // The last two cases differ in -psnr alone and share mode[1], the key under which a stream is
    // kept, so the third run is compared with the second. The first case has a key of its own.
    const Case cases[] = {
        {{"-ini", "cq.ini", "-gop", "12", "2"}, true},
        {{"-b", "1500", "-maxbitrate", "4000", "-gop", "12", "2"}, false},
        {{"-b", "1500", "-maxbitrate", "4000", "-gop", "12", "2"}, true},
    };
    // Measuring changes no bit of the stream.
    std::map<std::string, std::vector<std::uint8_t>> streams;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode[1] + (c.psnr ? " -psnr" : ""));
        std::vector<std::string> args = {"-i", "in.y4m", "-o", "out.m2v", "-stats", "pictures.csv"};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        if (c.psnr) args.push_back("-psnr");
        const auto run = run_program(VOMEX_BINARY, args, dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err.find("PSNR-Y") != std::string::npos, c.psnr) << run.err;
        const std::vector<StatsRow> rows = read_stats(dir + "/pictures.csv");
        const auto stream = testing::read_file_bytes(dir + "/out.m2v");
        if (streams.count(c.mode[1]) != 0) {
            EXPECT_TRUE(streams[c.mode[1]] == stream);
        }
        streams[c.mode[1]] = stream;
        std::vector<testing::StreamPicture> pictures;
        for (const auto& group : testing::split_groups(stream)) {
            pictures.insert(pictures.end(), group.pictures.begin(), group.pictures.end());
        }
        ASSERT_EQ(rows.size(), std::size_t{kFrames});
        ASSERT_EQ(pictures.size(), std::size_t{kFrames});
        const auto decoded = testing::decode_with_libavcodec(stream);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        const clipgen::ClipRecipe clip = small_clip();
        // Marks the display numbers met. With 50 rows and numbers within 0 ... 49, a repeated
        // number would leave another unmarked, so the final count of 50 shows that each occurs
        // once.
        std::vector<bool> shown(kFrames, false);
        for (int k = 0; k < kFrames; ++k) {
            const StatsRow& r = rows[static_cast<std::size_t>(k)];
            EXPECT_EQ(r.coded, k);
            // MPEG-2 codes the picture type as 1 for I, 2 for P and 3 for B, which index this
            // string directly; the ? fills place 0.
            EXPECT_EQ(r.type, "?IPB"[pictures[static_cast<std::size_t>(k)].type]) << k;
            // The picture's own bits: what the stream holds from its start code
            // to the next one (the alignment before a start code may fall to
            // either picture), but for the sequence end code after the last.
            const std::int64_t end_code = k + 1 == kFrames ? 32 : 0;
            // Aligning to a byte takes at most 7 bits, hence the tolerance.
            EXPECT_NEAR(static_cast<double>(r.bits),
                        static_cast<double>(pictures[static_cast<std::size_t>(k)].bits - end_code),
                        7.0)
                << k;
            EXPECT_GE(r.quantizer, 1.0);
            EXPECT_LE(r.quantizer, 31.0);
            ASSERT_GE(r.display, 0);
            ASSERT_LT(r.display, kFrames);
            shown[static_cast<std::size_t>(r.display)] = true;
            if (!c.psnr) {
                EXPECT_EQ(r.psnr, "") << k;
                continue;
            }
            // Rows come in coding order, but decoded pictures and source frames are indexed by
            // display number. With B-pictures the two orders differ, so k would pair the wrong
            // pictures here.
            const double decoder_psnr =
                testing::plane_psnr(decoded.pictures[static_cast<std::size_t>(r.display)].y,
                                    clipgen::make_frame(clip, r.display).y);
            // The decoder's inverse DCT differs from the encoder's by a sample
            // here and there, which drifts a little along a group (up to about
            // 0.2 dB near 48 dB); a picture left unreconstructed would be far off.
            EXPECT_NEAR(std::stod(r.psnr), decoder_psnr, 0.25) << k << " " << r.type;
        }
        EXPECT_EQ(std::count(shown.begin(), shown.end(), true), kFrames);
        expect_stream_decodes();
    }
}

// Files that can't be used are refused with status 1, and a write that fails during the job gives
// status 5. No run here is expected to succeed, so an out.m2v found by a check comes from a job
// that should have left none.
TEST_F(ProgressReport, ProgressFileThatCannotBeWrittenStopsTheJob) {
    const auto missing = run_program(
        VOMEX_BINARY,
        {"-i", "in.y4m", "-o", "out.m2v", "-ini", "cq.ini", "-progress", "no/such/dir/p.txt"}, dir);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("can't use progress file"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(dir + "/out.m2v"));

    const auto clash = run_program(
        VOMEX_BINARY, {"-i", "in.y4m", "-o", "out.m2v", "-ini", "cq.ini", "-progress", "in.y4m"},
        dir);
    EXPECT_EQ(clash.exit_code, 1);
    EXPECT_NE(clash.err.find("in.y4m is the input file"), std::string::npos) << clash.err;
    // Opening the input for writing as the progress file would have emptied it.
    EXPECT_GT(fs::file_size(dir + "/in.y4m"), 0u);

    const std::pair<std::vector<std::string>, std::string> stats_cases[] = {
        {{"-stats", "no/such/dir/s.csv"}, "can't use stats file"},
        {{"-stats", "job.log", "-log", "job.log"}, "job.log is the log file"},
        {{"-stats", "p.txt", "-progress", "p.txt"}, "p.txt is the progress file"},
    };
    for (const auto& [extra, message] : stats_cases) {
        std::vector<std::string> args = {"-i", "in.y4m", "-o", "out.m2v", "-ini", "cq.ini"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto refused = run_program(VOMEX_BINARY, args, dir);
        EXPECT_EQ(refused.exit_code, 1) << message;
        EXPECT_NE(refused.err.find(message), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(dir + "/out.m2v"));
    }

    // /dev/full can be opened, but writing to it fails for lack of space, so this job gets past
    // the checks that refuse the others. The part has to stay last, because GTEST_SKIP returns
    // from the test.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const auto full = run_program(
        VOMEX_BINARY, {"-i", "in.y4m", "-o", "out.m2v", "-ini", "cq.ini", "-progress", "/dev/full"},
        dir);
    EXPECT_EQ(full.exit_code, 5);
    EXPECT_NE(full.err.find("can't write progress file /dev/full"), std::string::npos) << full.err;
    EXPECT_FALSE(fs::exists(dir + "/out.m2v"));
}

}  // namespace
}  // namespace vomex
