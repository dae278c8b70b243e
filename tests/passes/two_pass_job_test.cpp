// Whole two-pass jobs in process, from the command line through pass 1, the
// intermediate pass and pass 2, with the real picture encoders on two
// threads. The pictures
// pass 2 finally keeps are captured as the encoder reconstructed them, so the
// decoded stream can be held against them; the stream's groups are measured
// against the maximum bitrate and the VBV buffer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "clip_generator.h"
#include "support/in_process_job.h"
#include "support/reference_decoders.h"
#include "support/stream_groups.h"

namespace vomex {
namespace {

using testing::CapturedPicture;

struct JobCase {
    const char* what;
    clipgen::ClipRecipe clip;
    int kbps;
    int max_kbps;
    double rate_tolerance;   // of the average, relative
    bool vbv_bound = false;  // some group must be coded again for the VBV window
    std::vector<std::string> options{};
    // Cuts leave short groups (the clip's first frame a scene of its own, a
    // flash of two frames): none may be starved.
    bool short_groups = false;
    // -hq at the quantizer floor: some groups carry the flat non-intra matrix,
    // and their pictures code intra DC with 10 bits.
    bool floor_groups = false;
};

// One row of the -stats file.
struct PictureRow {
    int display = 0;
    char type = 'I';
    double quantizer = 0.0;
};

std::vector<PictureRow> read_picture_rows(const std::string& path) {
    std::vector<PictureRow> rows;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return rows;
    char line[256];
    if (std::fgets(line, sizeof line, file) != nullptr) {  // the header
        PictureRow row;
        int coded = 0;
        long bits = 0;
        while (std::fscanf(file, "%d,%d,%c,%ld,%lf%*[^\n]\n", &row.display, &coded, &row.type,
                           &bits, &row.quantizer) == 5)
            rows.push_back(row);
    }
    std::fclose(file);
    return rows;
}

// No one-picture group for a first frame that is a scene of its own, no
// picture at the coarsest quantizer, and no P-picture far coarser than the
// stream's usual ones.
void expect_no_starved_group(const std::vector<PictureRow>& rows, int frames) {
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(frames));
    std::vector<double> p_quantizers;
    for (const PictureRow& row : rows) {
        if (row.display == 1) {
            EXPECT_NE(row.type, 'I') << "the first frame is a group of its own";
        }
        EXPECT_LT(row.quantizer, 31.0) << "display " << row.display;
        if (row.type == 'P') p_quantizers.push_back(row.quantizer);
    }
    ASSERT_FALSE(p_quantizers.empty());
    std::vector<double> sorted = p_quantizers;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    EXPECT_LE(sorted.back(), 1.5 * median) << "median P quantizer " << median;
}

// Test output names the case instead of dumping its bytes.
void PrintTo(const JobCase& c, std::ostream* os) {
    *os << c.what;
}

class TwoPassJob : public ::testing::TestWithParam<JobCase> {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_two_pass_job_XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_P(TwoPassJob, StreamMeetsItsRatesAndDecodesToTheReconstruction) {
    const JobCase& c = GetParam();
    const std::string input = dir + "/in.y4m";
    const std::string output = dir + "/out.m2v";
    ASSERT_TRUE(clipgen::write_y4m(input, c.clip));

    const std::string kbps = std::to_string(c.kbps);
    const std::string max_kbps = std::to_string(c.max_kbps);
    std::vector<std::string> arguments = {"-i", input,         "-o",     output,     "-b",
                                          kbps, "-maxbitrate", max_kbps, "-threads", "2"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const std::string picture_stats = dir + "/pictures.csv";
    if (c.short_groups) arguments.insert(arguments.end(), {"-stats", picture_stats});
    const auto job = testing::run_in_process(arguments, dir);
    ASSERT_EQ(job->setup_status, 0) << job->setup_message;
    const EncoderSettings& s = job->setup.settings;
    ASSERT_EQ(s.pass_count, 2);
    EXPECT_EQ(job->state.JobCommand.load(), kCommandFinish)
        << ::testing::PrintToString(job->sink.errors);
    EXPECT_EQ(job->state.exit_status.load(), kExitStatusFinished);
    EXPECT_FALSE(job->statistics.empty());
    EXPECT_FALSE(job->setup.stats.file.is_open());

    const auto stream = testing::read_file_bytes(output);
    const double rate = static_cast<double>(stream.size()) * 8.0 * s.frame_rate / c.clip.frames;
    EXPECT_NEAR(rate, c.kbps * 1000.0, c.kbps * 1000.0 * c.rate_tolerance);

    if (c.short_groups) expect_no_starved_group(read_picture_rows(picture_stats), c.clip.frames);
    if (c.vbv_bound) {
        EXPECT_GT(job->vbv.detected, 0);
        EXPECT_EQ(job->vbv.fixed, job->vbv.detected);
    }
    const auto groups = testing::split_groups(stream);
    if (c.floor_groups) {
        int flat_groups = 0;
        for (const testing::StreamGroup& group : groups) {
            flat_groups += group.flat_non_intra_matrix ? 1 : 0;
            for (const testing::StreamPicture& picture : group.pictures)
                EXPECT_EQ(picture.intra_dc_precision, group.flat_non_intra_matrix ? 2 : 1);
        }
        EXPECT_GT(flat_groups, 0);
    }
    EXPECT_EQ(testing::expect_maximum_and_vbv_kept(groups, s.max_bitrate),
              static_cast<std::size_t>(c.clip.frames));
    // A decoder that starts two display frames after the first bit.
    const double display_rate = testing::frame_rate_of_code(groups.front().frame_rate_code);
    const testing::BufferRun buffer =
        testing::run_decoder_buffer(groups, s.max_bitrate, 2.0 / display_rate);
    EXPECT_EQ(buffer.underflows, 0) << "lowest level " << buffer.least_bits_left;

    const testing::DecodeResult decoded[] = {testing::decode_with_libavcodec(stream),
                                             testing::decode_with_libmpeg2(stream)};
    ASSERT_EQ(job->pictures.size(), static_cast<std::size_t>(c.clip.frames));
    for (const auto& result : decoded) {
        EXPECT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.pictures.size(), static_cast<std::size_t>(c.clip.frames));
    }
    // Reference pictures must decode to what the encoder predicted from; the
    // inverse DCTs of the decoders differ from ours only in rounding. Where
    // no reconstruction exists (B-pictures) the two decoders must agree.
    using testing::DecodedPicture;
    constexpr std::vector<std::uint8_t> DecodedPicture::*kPlanes[] = {
        &DecodedPicture::y, &DecodedPicture::u, &DecodedPicture::v};
    for (int f = 0; f < c.clip.frames; ++f) {
        const CapturedPicture& kept = job->pictures.at(f);
        for (int component = 0; component < 3; ++component) {
            const auto plane = kPlanes[component];
            if (kept.type == PictureType::B) {
                EXPECT_GE(testing::plane_psnr(decoded[0].pictures[f].*plane,
                                              decoded[1].pictures[f].*plane),
                          48.0)
                    << "frame " << f << " component " << component;
                continue;
            }
            for (const auto& result : decoded) {
                EXPECT_GE(testing::plane_psnr(result.pictures[f].*plane, kept.planes[component]),
                          48.0)
                    << "frame " << f << " component " << component;
            }
        }
    }
}

clipgen::ClipRecipe clip_of(int width, int height, int frames, clipgen::Pattern pattern,
                            int pan_x_half, int pan_y_half, std::vector<int> cuts = {}) {
    clipgen::ClipRecipe clip;
    clip.width = width;
    clip.height = height;
    clip.frames = frames;
    clip.pattern = pattern;
    clip.pan_x_half = pan_x_half;
    clip.pan_y_half = pan_y_half;
    clip.cuts = std::move(cuts);
    return clip;
}

clipgen::ClipRecipe rate_clip() {
    return clip_of(352, 288, 250, clipgen::Pattern::moving, 3, 1, {90, 170});
}

// 23.976 fps film, shown at 29.97 with pulldown.
clipgen::ClipRecipe film_of(int frames) {
    clipgen::ClipRecipe clip = clip_of(720, 480, frames, clipgen::Pattern::moving, 3, 1, {90});
    clip.rate_num = 24000;
    clip.rate_den = 1001;
    return clip;
}

// The sanitizers run some ten times slower; a shorter film keeps every rule,
// and so does a shorter clip at a maximum equal to the average, whose groups
// are each coded several times (was 7.7 % under at 120 frames, 6.6 % at 250).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kFilmFrames = 48;
constexpr int kMaximumClipFrames = 120;
#else
constexpr int kFilmFrames = 240;
constexpr int kMaximumClipFrames = 250;
#endif

INSTANTIATE_TEST_SUITE_P(
    Jobs, TwoPassJob,
    ::testing::Values(
        // Moving texture with a cut: groups of several lengths, all of them
        // well under the maximum.
        JobCase{"moving", clip_of(352, 288, 75, clipgen::Pattern::moving, 3, 1, {40}), 2000, 6000,
                0.02},
        // The slowest profile refines the vectors and the B-picture directions
        // again in pass 2; interlaced coding on top.
        JobCase{"best profile interlaced",
                clip_of(352, 288, 75, clipgen::Pattern::moving, 5, 2),
                3000,
                8000,
                0.02,
                false,
                {"-profile", "best", "-interlaced", "-tff"}},
        // The quality tools on interlaced pictures: each coded P- and
        // B-macroblock takes frame or field DCT by its cost.
        JobCase{"quality tools interlaced",
                clip_of(352, 288, 75, clipgen::Pattern::moving, 5, 2),
                2000,
                8000,
                0.02,
                false,
                {"-hq", "-interlaced", "-tff"}},
        // The quality tools at a low target: pass 2 decides intra again at its
        // coarse quantisers, also for macroblocks pass 1 coded intra.
        JobCase{"quality tools at a low target",
                clip_of(352, 288, 75, clipgen::Pattern::moving, 3, 1, {40}),
                500,
                8000,
                0.05,
                false,
                {"-hq"}},
        // A maximum equal to the average: every group must end just under
        // the maximum, as no group can make up for another. The raise's
        // whole steps used to leave noise 12 % and the moving clip 7 % under
        // the target; the fit brings each group to within 1.5 % of the
        // maximum.
        JobCase{"max equals average", clip_of(352, 288, 60, clipgen::Pattern::noise, 2, 1), 3000,
                3000, 0.03},
        JobCase{"max equals average at 1000 kbps",
                clip_of(352, 288, kMaximumClipFrames, clipgen::Pattern::moving, 3, 1, {90, 170}),
                1000, 1000, 0.03},
        // Pictures so large that two of them overfill the VBV buffer.
        JobCase{"vbv bound", clip_of(720, 576, 24, clipgen::Pattern::noise, 2, 1), 14000, 15000,
                0.10, true},
        // 250 frames with two cuts at low targets, where the quantizer curve
        // first misjudges the content: the average still ends within 1 %.
        JobCase{"rate at 250 kbps", rate_clip(), 250, 8000, 0.01},
        JobCase{"rate at 400 kbps", rate_clip(), 400, 8000, 0.01},
        // The quality tools, with the I/P/B split derived from pass 1: the
        // same rate rule.
        JobCase{"quality tools at 1000 kbps", rate_clip(), 1000, 8000, 0.01, false, {"-hq"}},
        // A DVD film title: the average holds over the display time that the
        // 3:2 pulldown gives (the film's own running time).
        JobCase{"film with pulldown", film_of(kFilmFrames), 5000, 9800, 0.02, false, {"-pulldown"}},
        // -hq on a still texture with bits to spare at the quantizer floor:
        // its groups take the flat non-intra matrix in their sequence
        // headers, which both decoders must follow.
        JobCase{"quality tools at the floor",
                clip_of(352, 288, 60, clipgen::Pattern::moving, 0, 0),
                2500,
                9800,
                0.01,
                false,
                {"-hq"},
                false,
                true},
        // A first frame that is a scene of its own and a flash of two frames
        // at a low target (a still texture, so the cuts stand out): the
        // first frame used to be a group of its own.
        JobCase{"short groups after cuts",
                clip_of(352, 288, 150, clipgen::Pattern::moving, 0, 0, {1, 70, 72}),
                250,
                8000,
                0.02,
                false,
                {},
                true}),
    [](const ::testing::TestParamInfo<JobCase>& info) {
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
}  // namespace vomex
