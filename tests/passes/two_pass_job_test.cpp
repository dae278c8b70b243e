// Whole two-pass jobs in process, from the command line through pass 1, the
// intermediate pass and pass 2, with the real picture encoders. The pictures
// pass 2 finally keeps are captured as the encoder reconstructed them, so the
// decoded stream can be held against them; the stream's groups are measured
// against the maximum bitrate and the VBV buffer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "clip_generator.h"
#include "config/setup.h"
#include "pass_fakes.h"
#include "passes/encode_job.h"
#include "passes/encoder_picture_coder.h"
#include "passes/frame_analysis.h"
#include "passes/lookahead.h"
#include "support/reference_decoders.h"
#include "support/stream_groups.h"

namespace vomex {
namespace {

using testing::OpenGate;
using testing::RecordingReport;

struct CapturedPicture {
    int type = 0;
    std::vector<std::uint8_t> planes[3];
};

// Forwards to the real coder and keeps, for every frame, the reconstruction
// of its last pass-2 coding: a group coded again replaces its pictures.
// B-pictures are never reconstructed, so only their type is kept.
class ReconstructionCapture final : public PictureCoder {
  public:
    ReconstructionCapture(EncoderPictureCoder& inner, const EncoderSettings& settings)
        : inner_(inner), settings_(settings) {}

    void start_pass(int pass, StatisticsWriter* statistics) override {
        inner_.start_pass(pass, statistics);
        pass_ = pass;
        first_frame_ = 0;
        group_frames_ = 0;
        recoding_ = false;
    }
    void begin_group(const GroupStructure& group) override {
        if (!recoding_) first_frame_ += group_frames_;
        recoding_ = false;
        group_frames_ = group.n;
        inner_.begin_group(group);
    }
    void encode_picture(const GroupPicture& picture, float quant) override {
        inner_.encode_picture(picture, quant);
        if (pass_ != 2) return;
        CapturedPicture& kept = pictures[first_frame_ + picture.display];
        kept.type = picture.type;
        if (picture.type == kPictureB) return;
        const PictureRecord& record = inner_.records().slot(picture.slot());
        const auto pools = std::as_const(inner_.reconstructed()).pools();
        const std::uint8_t* y = pools.y + record.plane_offset_y;
        const std::uint8_t* u = pools.cb + record.plane_offset_cb;
        const std::uint8_t* v = pools.cr + record.plane_offset_cr;
        kept.planes[0].assign(y, y + settings_.luma_size);
        kept.planes[1].assign(u, u + settings_.chroma_size);
        kept.planes[2].assign(v, v + settings_.chroma_size);
    }
    void keep_anchor(int slot) override { inner_.keep_anchor(slot); }
    void undo_group(int pictures_coded) override {
        recoding_ = true;
        inner_.undo_group(pictures_coded);
    }

    std::map<int, CapturedPicture> pictures;  // by frame of the encode

  private:
    EncoderPictureCoder& inner_;
    const EncoderSettings& settings_;
    int pass_ = 0;
    int first_frame_ = 0;
    int group_frames_ = 0;
    bool recoding_ = false;
};

class NoWakeup final : public WakeupPoster {
  public:
    void post_wakeup() override {}
};

struct JobCase {
    const char* what;
    clipgen::ClipSpec clip;
    int kbps;
    int max_kbps;
    double rate_tolerance;   // of the average, relative
    bool vbv_bound = false;  // some group must be coded again for the VBV window
    std::vector<std::string> options{};
};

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

    JobSetup setup;
    setup.program_folder = dir + "/";
    const std::string kbps = std::to_string(c.kbps);
    const std::string max_kbps = std::to_string(c.max_kbps);
    std::vector<const char*> argv = {"vomex",      "-i",           input.c_str(),
                                     "-o",         output.c_str(), "-b",
                                     kbps.c_str(), "-maxbitrate",  max_kbps.c_str()};
    for (const std::string& option : c.options) argv.push_back(option.c_str());
    setup.arguments = capture_arguments(static_cast<int>(argv.size()), argv.data());
    SetupStatus status;
    testing::QuietSetup quiet;
    ASSERT_EQ(run_setup(setup, status, quiet), 0) << status.message();
    RecordingReport sink;
    const EncoderSettings& s = setup.settings;
    ASSERT_EQ(s.pass_count, 2);

    JobState state;
    state.SourceReadingEnabled.store(1);
    NoWakeup wakeup;
    OpenGate gate;
    WorkerContext worker{state, status, wakeup, gate, sink};
    FrameAnalysis analysis;
    analysis.set_picture_size(s.width, s.height);
    LookAhead lookahead(LookAheadLinks{s, *setup.source, setup.frame_store, analysis,
                                       state.SourceReadingEnabled, sink, [](int) {}});
    InternalErrorLatch errors;
    EncoderPictureCoder coder(setup, analysis, errors);
    ReconstructionCapture capture(coder, s);
    float cpu = 0.0f;
    EncodeJob job{setup, capture, lookahead, errors, [&cpu] { return cpu += 0.01f; }};
    job.analysis = &analysis;
    job.records = &coder.records();

    run_pass1_thread(worker, job);
    ASSERT_EQ(state.JobCommand.load(), kCommandPass2) << ::testing::PrintToString(sink.errors);
    run_pass2_thread(worker, job);
    ASSERT_EQ(state.JobCommand.load(), kCommandFinish) << ::testing::PrintToString(sink.errors);
    EXPECT_EQ(state.exit_status.load(), kExitStatusFinished);
    EXPECT_FALSE(std::filesystem::exists(setup.stats.path));

    const auto stream = testing::read_file_bytes(output);
    const double rate = static_cast<double>(stream.size()) * 8.0 * s.frame_rate / c.clip.frames;
    EXPECT_NEAR(rate, c.kbps * 1000.0, c.kbps * 1000.0 * c.rate_tolerance);

    if (c.vbv_bound) {
        EXPECT_GT(job.vbv.detected, 0);
        EXPECT_EQ(job.vbv.fixed, job.vbv.detected);
    }
    const auto groups = testing::split_groups(stream);
    EXPECT_EQ(testing::expect_maximum_and_vbv_kept(groups, s.frame_rate, s.max_bitrate),
              static_cast<std::size_t>(c.clip.frames));

    const testing::DecodeResult decoded[] = {testing::decode_with_libavcodec(stream),
                                             testing::decode_with_libmpeg2(stream)};
    ASSERT_EQ(capture.pictures.size(), static_cast<std::size_t>(c.clip.frames));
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
        const CapturedPicture& kept = capture.pictures[f];
        for (int component = 0; component < 3; ++component) {
            const auto plane = kPlanes[component];
            if (kept.type == kPictureB) {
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

clipgen::ClipSpec clip_of(int width, int height, int frames, clipgen::Pattern pattern,
                          int pan_x_half, int pan_y_half, std::vector<int> cuts = {}) {
    clipgen::ClipSpec clip;
    clip.width = width;
    clip.height = height;
    clip.frames = frames;
    clip.pattern = pattern;
    clip.pan_x_half = pan_x_half;
    clip.pan_y_half = pan_y_half;
    clip.cuts = std::move(cuts);
    return clip;
}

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
        // Noise at a maximum equal to the average: every group is held at or
        // under the maximum by re-codings whose quantizer steps of 2 to 10 %
        // per picture type leave it below by up to one step, so the average
        // ends under the target by more than the usual tolerance.
        JobCase{"max equals average", clip_of(352, 288, 60, clipgen::Pattern::noise, 2, 1), 3000,
                3000, 0.15},
        // Pictures so large that two of them overfill the VBV buffer.
        JobCase{"vbv bound", clip_of(720, 576, 24, clipgen::Pattern::noise, 2, 1), 14000, 15000,
                0.10, true}),
    [](const ::testing::TestParamInfo<JobCase>& info) {
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
}  // namespace vomex
