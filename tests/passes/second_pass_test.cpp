#include "passes/second_pass.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "coding/statistics_records.h"
#include "io/output_file.h"
#include "io/stats_file.h"
#include "pass_fakes.h"
#include "passes/rate_control.h"
#include "passes/recorded_groups.h"
#include "passes/statistics_file_format.h"

namespace vomex {
namespace {

using testing::OpenGate;
using testing::RecordingReport;

// Bytes of a picture of `type` coded at `quant`: a real coder's size falls
// roughly as 1 / quant, which is the shape the quantizer curve assumes.
// Groups are numbered from 1.
using SizeModel = std::function<std::int64_t(int group, PictureType type, float quant)>;

SizeModel inverse_quant(std::int64_t i_bytes, std::int64_t p_bytes, std::int64_t b_bytes) {
    // Sizes at quantizer 4, the first pass's.
    return [=](int, PictureType type, float quant) {
        const std::int64_t at4 =
            type == PictureType::I ? i_bytes : (type == PictureType::P ? p_bytes : b_bytes);
        return static_cast<std::int64_t>(static_cast<double>(at4) * 4.0 / quant);
    };
}

// A picture coder whose sizes follow a model of the quantizer; a lambda
// scale below 1 (-hq below the quantizer floor) buys up to twice the bytes,
// x (2 - scale). It remembers every coding of every group and the picture
// decisions it was handed.
class ModelCoder : public SerialPictureCoder, public testing::CodingLog {
  public:
    using Coded = testing::CodedPicture;
    using Coding = testing::RecordedGroup;

    ModelCoder(GopBuffer& gop, SizeModel model) : gop_(gop), model_(std::move(model)) {}

    void begin_group(const GroupStructure& group, std::int64_t,
                     const RecordedPictures* recorded) override {
        if (!recoding_) ++group_;
        recoding_ = false;
        codings.push_back({group_, {}, 0});
        recorded_ = recorded;
        recorded_count_ = group.n;
        coding_position_ = 0;
    }
    void encode_picture(const GroupPicture& picture, float quant, float lambda_scale) override {
        // Every coding of a group gets pass 1's decisions of its pictures.
        const int k = coding_position_++;
        if (recorded_ == nullptr || recorded_->count() != recorded_count_ ||
            recorded_->picture(k).picture_type != picture.type) {
            ++decision_mismatches;
        }
        const std::int32_t before = gop_.gop_bits_total;
        align_to_byte(gop_);
        const double matrix_factor =
            coding_matrices() == GroupMatrices::flat_non_intra ? flat_matrix_factor : 1.0;
        const auto modelled =
            static_cast<double>(model_(group_, picture.type, quant)) * matrix_factor;
        std::int64_t bytes = std::max<std::int64_t>(
            1, std::llround(modelled * (2.0 - static_cast<double>(lambda_scale))));
        put_bits(gop_, coding_type_code(picture.type), 8);  // no zero byte: never a start code
        for (--bytes; bytes > 0; --bytes) put_bits(gop_, 0xAA, 8);
        codings.back().pictures.push_back(
            {picture.type, quant, gop_.gop_bits_total - before, lambda_scale});
        codings.back().group_bits = gop_.gop_bits_total;
        codings.back().matrices = coding_matrices();
        ++picture_counter;
    }
    void keep_anchor(int slot) override { anchors.push_back(slot); }
    void undo_group(int pictures) override {
        picture_counter -= pictures;
        recoding_ = true;
    }

    std::vector<int> anchors;
    int picture_counter = 0;
    int decision_mismatches = 0;
    // What the flat non-intra matrix multiplies every size by.
    double flat_matrix_factor = 1.0;

  private:
    GopBuffer& gop_;
    SizeModel model_;
    const RecordedPictures* recorded_ = nullptr;
    int recorded_count_ = 0;
    int coding_position_ = 0;
    int group_ = 0;
    bool recoding_ = false;
};

// Frames whose every sample is its frame number; some frames can fail.
class NumberedSource : public FrameSource {
  public:
    int load() override { return kStatusOk; }
    int open(std::string_view) override { return kStatusOk; }
    int get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) override {
        requested.push_back(n);
        if (std::find(failing.begin(), failing.end(), n) != failing.end()) {
            return kStatusAvisynthFrameError;
        }
        const auto value = static_cast<std::uint8_t>(n);
        std::fill_n(y, luma, value);
        std::fill_n(u, chroma, value);
        std::fill_n(v, chroma, value);
        return kStatusOk;
    }
    int release() override { return kStatusOk; }
    const SourceInfo& info() const override { return info_; }
    bool can_seek() const override { return true; }
    std::string_view error_text() const override { return {}; }

    int luma = 0, chroma = 0;
    std::vector<int> requested;
    std::vector<int> failing;

  private:
    SourceInfo info_;
};

struct GroupShape {
    int n, m;
};

std::vector<GroupShape> repeated(int count, GroupShape shape) {
    return std::vector<GroupShape>(static_cast<std::size_t>(count), shape);
}

// The largest sliding window of two reference pictures and a B-picture over
// a sequence of pictures, in bits.
std::int64_t largest_vbv_window(const std::vector<ModelCoder::Coding>& codings) {
    std::int64_t older = 0, newer = 0, largest = 0;
    for (const auto& coding : codings) {
        for (const auto& p : coding.pictures) {
            std::int64_t window = 0;
            if (p.type == PictureType::B) {
                window = older + newer + p.bits;
            } else {
                older = newer;
                newer = p.bits;
                window = older + newer;
            }
            largest = std::max(largest, window);
        }
    }
    return largest;
}

class SecondPassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.width = 32;
        settings.height = 32;
        settings.chroma_width = 16;
        settings.chroma_height = 16;
        settings.luma_size = 1024;
        settings.chroma_size = 256;
        settings.mb_count = 4;
        settings.frame_rate = 25.0;
        settings.frame_rate_code = 3;
        settings.pass_count = 2;
        settings.search_level = 2;
        settings.bitrate_class = 4;
        settings.start_frame = 7;
        source.luma = settings.luma_size;
        source.chroma = settings.chroma_size;
        frames.set_picture_size(32, 32);
        analysis.set_picture_size(32, 32);
        char name[] = "/tmp/vomex_pass2_XXXXXX";
        dir = mkdtemp(name);
        ASSERT_FALSE(create_output_file(output, dir + "/out.m2v"));
        ASSERT_FALSE(create_stats_file(stats, dir + "/out.m2v"));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Pass 1 as the statistics and the size table see it: every group coded
    // at the first-pass quantizer, its record written, and the targets of
    // the intermediate pass.
    void first_pass(const std::vector<GroupShape>& shapes, const SizeModel& model) {
        settings.frame_count = 0;
        for (const GroupShape& s : shapes) settings.frame_count += s.n;
        write_statistics_header(stats, settings);
        int g = 0;
        for (const GroupShape& s : shapes) {
            ++g;
            const GroupStructure group = build_group_structure(g == 1, s.m, s.n);
            for (int d = 0; d < s.n; ++d) {
                for (std::int32_t& row : analysis.row_activity(d + 2)) row = 1000 * g + d;
            }
            write_group_head(stats, group, analysis);
            std::int64_t bytes = 0;
            for (int k = 0; k < s.n; ++k) {
                const PictureType type = group.coded(k).type;
                write_picture(type);
                bytes += model(g, type, settings.cq_quant);
            }
            write_group_bytes(stats, static_cast<std::int32_t>(bytes));
            tables.group_length[g] = s.n;
            tables.first_pass_bytes[g] = static_cast<std::int32_t>(bytes);
            first_sizes.push_back(static_cast<std::int32_t>(bytes));
        }
        finish_statistics_file(stats);
        allocate_bits(settings, tables, g, allocation);
        targets.assign(allocation.target.begin() + 1, allocation.target.begin() + 1 + g);
        // The analysis must come from the records in pass 2.
        for (int slot = 1; slot <= kGroupSlotCount; ++slot) {
            for (std::int32_t& row : analysis.row_activity(slot)) row = -1;
        }
    }

    // Two GOPs of 12 for the floor tests: pass 2 finds group 1 nearly empty
    // at any quantizer (100 bytes a picture), group 2 follows the model at
    // twenty times the size pass 1 saw.
    ModelCoder coder_with_empty_first_group() {
        const SizeModel normal = inverse_quant(24'000, 10'000, 5'000);
        first_pass(repeated(2, {12, 2}), [normal](int g, PictureType type, float quant) {
            return (g == 2 ? 20 : 1) * normal(g, type, quant);
        });
        return ModelCoder(gop, [normal](int g, PictureType type, float quant) -> std::int64_t {
            return g == 1 ? 100 : normal(g, type, quant);
        });
    }

    // A picture record of all-intra (I) or all-skipped (P, B) macroblocks.
    void write_picture(PictureType type) {
        PictureRecord& picture = *scratch;
        picture.picture_type = type;
        picture.mb_count = settings.mb_count;
        write_picture_record(stats, picture);
        BitBuffer record(16);
        for (int d = 1; d <= settings.mb_count; ++d) {
            if (type == PictureType::I) {
                put_bits(stats, 1, 1);  // macroblock_type: intra
                continue;
            }
            MacroblockRecord mb{};
            mb.skipped = true;
            mb.uses_forward = type == PictureType::B;
            reset_gop_buffer(record);
            put_macroblock_fields(record, picture, mb);
            put_bits_of(stats, record);
        }
    }

    PassOutcome run(ModelCoder& coder) {
        float cpu = 0.0f;
        RecordedGroups groups({settings, kernels, stats, source, frames, analysis,
                               allocation.group_count, reading, sink,
                               [this](int frame) { logged_errors.push_back(frame); }});
        PassContext pass{settings, gop,  output, coder,
                         groups,   sink, gate,   [&cpu] { return cpu += 0.25f; },
                         tables};
        const PassOutcome outcome = run_second_pass(pass, allocation, vbv);
        counters = pass.counters;
        if (outcome == PassOutcome::finished) commit_output_file(output);
        return outcome;
    }

    // Pass 2 stops with the statistics read error, whose exit status is the
    // write failures'.
    void expect_unreadable_statistics(ModelCoder& coder) {
        try {
            run(coder);
            ADD_FAILURE() << "pass 2 ran on statistics it could not read";
        } catch (const EncodeError& error) {
            EXPECT_EQ(error.kind(), EncodeErrorKind::statistics_unreadable);
        }
    }

    std::int64_t output_bytes() const { return std::filesystem::file_size(dir + "/out.m2v"); }

    EncoderSettings settings;
    GopBuffer gop;
    OutputFile output;
    StatsFile stats;
    DspKernels kernels = portable_dsp_kernels();
    std::unique_ptr<PictureRecord> scratch = std::make_unique<PictureRecord>();
    NumberedSource source;
    FrameStore frames;
    FrameAnalysis analysis;
    BitAllocation allocation;
    std::vector<std::int32_t> targets;
    std::vector<std::int32_t> first_sizes;  // S[g] of pass 1, from group 1
    VbvModel vbv;
    std::atomic<std::int32_t> reading{1};
    std::vector<int> logged_errors;
    RecordingReport sink;
    OpenGate gate;
    PassTables tables;
    PassCounters counters;
    std::string dir;
};

TEST_F(SecondPassTest, GroupsReachTheirTargetsWithinTheTolerance) {
    // Pass 1 at quantizer 4 gives 12-frame groups of 24,000 + 3 x 10,000 +
    // 8 x 5,000 bytes: 94,000 bytes, 1.57 Mbit/s. Ask for 3 Mbit/s.
    settings.bitrate = 3'000'000;
    settings.max_bitrate = 8'000'000;
    settings.vbv_check = true;
    const SizeModel model = inverse_quant(24'000, 10'000, 5'000);
    first_pass(repeated(20, {12, 2}), model);
    ModelCoder coder(gop, model);
    ASSERT_EQ(run(coder), PassOutcome::finished);

    const auto accepted = coder.accepted();
    ASSERT_EQ(accepted.size(), 20u);
    const RetryParameters params = retry_parameters(2, 4);
    const std::int64_t target_total = std::accumulate(targets.begin(), targets.end(), 0LL);
    std::int64_t total = 0;
    std::int64_t planned = 0;
    for (int g = 0; g < 20; ++g) {
        // Each group aims at its target with what the earlier ones missed
        // spread over the groups left.
        const std::int64_t target = spread_target(targets[g], total, planned, target_total);
        planned += targets[g];
        const std::int64_t bytes = (accepted[g].group_bits + 7) / 8;
        total += bytes;
        const float rel = relative_miss(bytes, target);
        // The first GOP gets 10 tries at 10 %; later ones stop inside the
        // table's band, or after its three retries.
        if (g == 0) {
            EXPECT_LE(std::abs(rel), 0.1f) << "group 1";
        } else if (coder.codings_of(g + 1) <= params.max_size_retries) {
            EXPECT_GE(rel, -params.tolerance) << "group " << g + 1;
            EXPECT_LE(rel, params.oversize_multiplier * params.tolerance) << "group " << g + 1;
        }
        EXPECT_EQ(tables.first_pass_bytes[g + 1], bytes) << "pass-2 size replaces pass 1's";
    }
    // The deviation feedback holds the whole stream near the total target
    // (four macroblocks make its bands swing p between 0.75 and 1.3).
    EXPECT_NEAR(static_cast<double>(total) / static_cast<double>(target_total), 1.0, 0.05);
    // The stream holds each accepted group once, and the sequence end code.
    EXPECT_EQ(output_bytes(), total + 4);

    // Every picture counted once, every frame read once in display order.
    EXPECT_EQ(coder.picture_counter, 240);
    EXPECT_EQ(counters.pictures_coded, 240);
    EXPECT_EQ(counters.frames_remaining, 0);
    EXPECT_EQ(counters.gop_number, 20);
    std::vector<int> expected_frames(240);
    std::iota(expected_frames.begin(), expected_frames.end(), 7);
    EXPECT_EQ(source.requested, expected_frames);
    EXPECT_EQ(coder.decision_mismatches, 0);
    // The last group's row activities came back from its record.
    EXPECT_EQ(analysis.row_activity(2)[0], 20'000);
    EXPECT_EQ(analysis.row_activity(13)[1], 20'011);
    // Each group's last P-picture (display 11 in slot 13) is the next anchor.
    EXPECT_EQ(coder.anchors, std::vector<int>(20, 13));
    EXPECT_EQ(frames.planes(kAnchorSlot).y[0], static_cast<std::uint8_t>(7 + 228 + 11));

    EXPECT_EQ(sink.passes, std::vector<PassKind>{PassKind::second_of_two});
    EXPECT_EQ(sink.pass_seconds.count(2), 1u);
}

TEST_F(SecondPassTest, PicturesOfAGroupTakeTheGopQuantizerTimesTheTypeFactors) {
    settings.bitrate = 1'200'000;  // three quarters of the pass-1 rate
    settings.max_bitrate = 8'000'000;
    settings.vbv_check = false;
    settings.bitrate_class = 1;
    // Sizes that do not depend on the quantizer: no retry can change them.
    first_pass(repeated(2, {12, 2}), [](int, PictureType type, float) -> std::int64_t {
        return type == PictureType::I ? 24'000 : (type == PictureType::P ? 10'000 : 5'000);
    });
    ModelCoder coder(gop, [](int, PictureType, float) { return 1000; });
    ASSERT_EQ(run(coder), PassOutcome::finished);
    // The first coding of group 1: q_g = Q(b / a) with the rates of its
    // target and its pass-1 size, truncated to whole bit/s.
    const auto a = static_cast<std::int64_t>(first_sizes[0] * 8.0 * 25 / 12);
    const auto b = static_cast<std::int64_t>(targets[0] * 8.0 * 25 / 12);
    const float q_g = quantizer_for_ratio(static_cast<double>(b) / static_cast<double>(a));
    ASSERT_GT(q_g, 3.0f);
    const auto& first = coder.codings.front();
    const TypeFactors f = type_factors(1, 0);
    for (const auto& p : first.pictures) {
        const float factor =
            p.type == PictureType::I ? f.i : (p.type == PictureType::P ? f.p : f.b);
        EXPECT_NEAR(p.quant, q_g * factor, 1e-3) << "type " << coding_type_code(p.type);
    }
}

// A group of two pictures after a cut (a flash) comes out three times the
// size pass 1 measured, as an I-picture alone misleads the curve of whole
// groups. It is coded once, at its GOP quantizer, and the groups after it
// stay near the quantizer of those before: coded again to its size, it used
// to take the coarsest quantizers and push the groups after it there too.
TEST_F(SecondPassTest, ShortGroupsAreNotCodedAgainForTheirSize) {
    settings.bitrate = 1'200'000;
    settings.max_bitrate = 8'000'000;
    settings.vbv_check = false;
    const SizeModel model = inverse_quant(24'000, 10'000, 5'000);
    std::vector<GroupShape> shapes = repeated(3, {12, 2});
    shapes.push_back({2, 0});
    for (const GroupShape& shape : repeated(3, {12, 2})) shapes.push_back(shape);
    first_pass(shapes, model);
    ModelCoder coder(gop, [model](int g, PictureType type, float quant) {
        return (g == 4 ? 3 : 1) * model(g, type, quant);
    });
    ASSERT_EQ(run(coder), PassOutcome::finished);

    const auto codings_of = [&](int g) {
        return std::count_if(coder.codings.begin(), coder.codings.end(),
                             [g](const ModelCoder::Coding& c) { return c.group == g; });
    };
    EXPECT_EQ(codings_of(4), 1);
    const auto accepted = coder.accepted();
    ASSERT_EQ(accepted.size(), 7u);
    const auto p_quant = [&](int g) {
        for (const auto& p : accepted[static_cast<std::size_t>(g - 1)].pictures) {
            if (p.type == PictureType::P) return p.quant;
        }
        return 0.0f;
    };
    ASSERT_GT(p_quant(3), 0.0f);
    // Somewhat coarser: the groups after it take its miss back (coded again
    // to its size, the short group made them nearly twice as coarse).
    EXPECT_LE(p_quant(5), 1.25f * p_quant(3));
}

TEST_F(SecondPassTest, LargePicturesAreCodedAgainUntilTheVbvWindowFits) {
    // I- and P-pictures of 1 Mbit at quantizer 4: two of them overflow the
    // 1,835,008-bit buffer until the larger one gets a coarser quantizer.
    settings.bitrate = 9'000'000;
    settings.max_bitrate = 9'800'000;
    settings.vbv_check = true;
    const SizeModel model = inverse_quant(125'000, 125'000, 10'000);
    first_pass(repeated(6, {6, 2}), model);
    ModelCoder coder(gop, model);
    ASSERT_EQ(run(coder), PassOutcome::finished);

    EXPECT_GT(vbv.detected, 0);
    EXPECT_EQ(vbv.fixed, vbv.detected);  // every underflow repaired
    EXPECT_LE(largest_vbv_window(coder.accepted()), kVbvBufferBits);
    EXPECT_EQ(sink.last_group().vbv->underflows, vbv.detected);
}

TEST_F(SecondPassTest, QuantizersAtTheCeilingAreNotCodedAgainForTheMaximum) {
    settings.bitrate = 3'000'000;
    settings.max_bitrate = 3'000'000;
    settings.vbv_check = false;
    // Group 3 stays far above the maximum at any quantizer. Once its
    // quantizers are at 31 no re-coding can shrink it: only its size retries
    // (three at level 2) code it again.
    const SizeModel normal = inverse_quant(20'000, 8'000, 4'000);
    const SizeModel model = [&](int g, PictureType type, float quant) -> std::int64_t {
        return g == 3 ? 200'000 : normal(g, type, quant);
    };
    first_pass(repeated(5, {6, 2}), model);
    ModelCoder coder(gop, model);
    ASSERT_EQ(run(coder), PassOutcome::finished);

    EXPECT_LE(coder.codings_of(3), 1 + retry_parameters(2, 4).max_size_retries);
    const auto last = coder.accepted()[2];
    EXPECT_GT(group_bitrate(last.group_bits, 25.0, 6), settings.max_bitrate);
    // Its B-pictures sit at the ceiling, the I- and P-pictures just below.
    for (const auto& p : last.pictures) {
        if (p.type == PictureType::B) {
            EXPECT_FLOAT_EQ(p.quant, 31.0f);
        } else {
            EXPECT_GT(p.quant, 25.0f);
        }
    }
}

TEST_F(SecondPassTest, GroupsOverTheMaximumRaiseTheirTypeFactors) {
    settings.bitrate = 3'000'000;
    settings.max_bitrate = 3'300'000;
    settings.vbv_check = false;
    // Pass 1 saw an ordinary group 2, pass 2 finds it four times as large
    // (as if its content had changed): the size retries cannot bring it
    // under the maximum, so it is coded again with B x 1.1, P x 1.05 and
    // I x 1.02 per step, which moves the ratio of its B and P quantizers.
    const SizeModel normal = inverse_quant(20'000, 8'000, 4'000);
    first_pass(repeated(4, {6, 2}), normal);
    ModelCoder coder(gop, [&](int g, PictureType type, float quant) -> std::int64_t {
        return normal(g, type, quant) * (g == 2 ? 4 : 1);
    });
    ASSERT_EQ(run(coder), PassOutcome::finished);

    const auto ratio = [](const ModelCoder::Coding& coding) {
        float p = 0.0f, b = 0.0f;
        for (const auto& pic : coding.pictures) {
            if (pic.type == PictureType::P) p = pic.quant;
            if (pic.type == PictureType::B) b = pic.quant;
        }
        return b / p;
    };
    std::vector<ModelCoder::Coding> group2;
    for (const auto& c : coder.codings) {
        if (c.group == 2) group2.push_back(c);
    }
    ASSERT_GE(group2.size(), 2u);
    EXPECT_NEAR(ratio(group2.front()), 1.4f, 1e-4);  // bitrate class 4, code 0
    EXPECT_GT(ratio(group2.back()), 1.4f * 1.1f / 1.05f - 1e-4);
    EXPECT_LE(group_bitrate(group2.back().group_bits, 25.0, 6), settings.max_bitrate);
}

TEST_F(SecondPassTest, LastSingleFrameTakesTheMeanQuantizerAndIsNotRetried) {
    settings.bitrate = 2'000'000;
    settings.max_bitrate = 8'000'000;
    settings.vbv_check = true;
    settings.last_frame_intra = true;
    std::vector<GroupShape> shapes = repeated(3, {9, 2});
    shapes.push_back({1, 0});
    // The last frame is enormous: it would be far over its target and over
    // the VBV buffer, and is accepted as coded all the same.
    const SizeModel normal = inverse_quant(20'000, 8'000, 4'000);
    const SizeModel model = [&](int g, PictureType type, float quant) -> std::int64_t {
        return g == 4 ? 400'000 : normal(g, type, quant);
    };
    first_pass(shapes, model);
    ModelCoder coder(gop, model);
    ASSERT_EQ(run(coder), PassOutcome::finished);

    const auto accepted = coder.accepted();
    ASSERT_EQ(accepted.size(), 4u);
    EXPECT_EQ(coder.codings_of(4), 1);
    float sum = 0.0f;
    for (int g = 0; g < 3; ++g) {
        for (const auto& p : accepted[g].pictures) sum += p.quant;
    }
    EXPECT_NEAR(accepted[3].pictures[0].quant, sum / 28.0f, 1e-4);  // over all 28 frames
    EXPECT_EQ(vbv.detected, 0);
}

TEST_F(SecondPassTest, FramesTheSourceCannotDeliverAreReportedAndCoded) {
    settings.input_kind = InputKind::avs;
    settings.bitrate = 3'000'000;
    settings.log_enabled = true;
    source.failing = {7 + 14};
    first_pass(repeated(2, {12, 2}), inverse_quant(24'000, 10'000, 5'000));
    ModelCoder coder(gop, inverse_quant(24'000, 10'000, 5'000));
    ASSERT_EQ(run(coder), PassOutcome::finished);
    EXPECT_EQ(sink.messages, std::vector<std::string>{" pass 2, Avisynth error in frame      21"});
    EXPECT_EQ(logged_errors, std::vector<int>{21});
    EXPECT_EQ(counters.pictures_coded, 24);
}

TEST_F(SecondPassTest, StatisticsThatPassOneNeverWroteStopThePass) {
    settings.frame_count = 12;
    allocation.group_count = 1;
    ModelCoder coder(gop, inverse_quant(1, 1, 1));
    expect_unreadable_statistics(coder);
    EXPECT_TRUE(coder.codings.empty());
}

TEST_F(SecondPassTest, StatisticsOfFewerFramesThanTheEncodeStopThePass) {
    first_pass(repeated(2, {12, 2}), inverse_quant(24'000, 10'000, 5'000));
    settings.frame_count = 36;  // one group more than pass 1 wrote
    ModelCoder coder(gop, inverse_quant(24'000, 10'000, 5'000));
    expect_unreadable_statistics(coder);
    EXPECT_EQ(coder.accepted().size(), 2u);
}

TEST_F(SecondPassTest, GroupAtTheFloorIsCodedOnceWhileItsSizeRetriesRun) {
    // Pass 2 finds group 1 nearly empty at any quantizer: far under its
    // target, it gets the first group's size retries (seven, until v < 0.5),
    // each with q_g x 0.9. With a floor of 6 its quantizers (about 4.1 x the
    // type factors) stay clamped at 6, so one coding stands for all eight;
    // with a floor of 1 each retry codes new quantizers. Group 2, far above
    // either floor, is steered by what the retries did to v.
    struct Run {
        int codings_of_group_1 = 0;
        std::vector<ModelCoder::Coding> group_2;
        std::vector<char> stream;
    };
    auto run_with_floor = [&](int quant_min) {
        SetUp();
        settings.bitrate = 3'900'000;
        settings.max_bitrate = 8'000'000;
        settings.vbv_check = false;
        settings.quant_min = quant_min;
        ModelCoder coder = coder_with_empty_first_group();
        EXPECT_EQ(run(coder), PassOutcome::finished);
        Run result;
        result.codings_of_group_1 = coder.codings_of(1);
        EXPECT_EQ(coder.repeated_codings(), 0) << quant_min;
        std::copy_if(coder.codings.begin(), coder.codings.end(), std::back_inserter(result.group_2),
                     [](const ModelCoder::Coding& c) { return c.group == 2; });
        std::ifstream file(dir + "/out.m2v", std::ios::binary);
        result.stream.assign(std::istreambuf_iterator<char>(file), {});
        TearDown();
        return result;
    };
    const Run free = run_with_floor(1);
    const Run floored = run_with_floor(6);

    EXPECT_EQ(free.codings_of_group_1, 8);
    EXPECT_EQ(floored.codings_of_group_1, 1);
    // The rules took the same decisions: group 2 was coded alike, and the
    // streams (group 1's sizes do not depend on its quantizers) are the same.
    ASSERT_EQ(free.group_2.size(), floored.group_2.size());
    for (std::size_t c = 0; c < free.group_2.size(); ++c) {
        ASSERT_EQ(free.group_2[c].pictures.size(), floored.group_2[c].pictures.size());
        for (std::size_t k = 0; k < free.group_2[c].pictures.size(); ++k) {
            EXPECT_EQ(free.group_2[c].pictures[k].quant, floored.group_2[c].pictures[k].quant);
            EXPECT_GT(free.group_2[c].pictures[k].quant, 6.0f);
        }
    }
    EXPECT_FALSE(free.stream.empty());
    EXPECT_EQ(free.stream, floored.stream);
}

TEST_F(SecondPassTest, GroupOverTheMaximumWithItsFactorsAtTheCeilingStillEnds) {
    // Under -hq, group 1 looked empty in pass 1, so its q_g follows the curve
    // far below the floor; pass 2 finds it five times over the maximum at any
    // quantizer. The factors reach their ceiling of 100 with every quantizer
    // still at the floor: from there q_g itself must grow, or the same coding
    // would come back for ever. It ends at the ceiling quantizer.
    settings.bitrate = 3'900'000;
    settings.max_bitrate = 4'000'000;
    settings.vbv_check = false;
    settings.quality_tools = true;
    const SizeModel normal = inverse_quant(24'000, 10'000, 5'000);
    first_pass(repeated(2, {12, 2}), [normal](int g, PictureType type, float quant) {
        return g == 1 ? 1 : normal(g, type, quant);
    });
    ModelCoder coder(gop, [normal](int g, PictureType type, float quant) -> std::int64_t {
        return g == 1 ? 100'000 : normal(g, type, quant);
    });
    ASSERT_EQ(run(coder), PassOutcome::finished);

    const std::vector<ModelCoder::Coding> group_1 = [&] {
        std::vector<ModelCoder::Coding> codings;
        std::copy_if(coder.codings.begin(), coder.codings.end(), std::back_inserter(codings),
                     [](const ModelCoder::Coding& c) { return c.group == 1; });
        return codings;
    }();
    ASSERT_GT(group_1.size(), 1u);
    for (const ModelCoder::Coded& p : group_1.front().pictures) EXPECT_FLOAT_EQ(p.quant, 1.0f);
    for (const ModelCoder::Coded& p : group_1.back().pictures) {
        EXPECT_FLOAT_EQ(p.quant, static_cast<float>(settings.quant_max));
    }
}

TEST_F(SecondPassTest, QualityToolsBelowTheFloorLowerTheLambdaScaleOfEachRetry) {
    // As above with a floor of 6, under -hq: the quantizers stay clamped at 6,
    // but group 1's size retry wants them finer, so its pictures' lambda
    // scales fall and the retry is a new coding that buys bytes. Its size
    // barely answers (100 bytes a picture at most doubled by the scale), so
    // the retry that measured this is the last. Group 2, above the floor,
    // keeps the plain lambda.
    settings.bitrate = 3'900'000;
    settings.max_bitrate = 8'000'000;
    settings.quant_min = 6;
    settings.quality_tools = true;
    ModelCoder coder = coder_with_empty_first_group();
    ASSERT_EQ(run(coder), PassOutcome::finished);

    EXPECT_EQ(coder.repeated_codings(), 0);
    // Once more first with the flat non-intra matrix, which this model does
    // not answer either.
    EXPECT_EQ(coder.codings_of(1), 3);
    float previous_p_scale = 1.0f;
    for (const ModelCoder::Coding& coding : coder.codings) {
        for (const ModelCoder::Coded& p : coding.pictures) {
            if (coding.group == 2) {
                EXPECT_GT(p.quant, 6.0f);
                EXPECT_FLOAT_EQ(p.lambda_scale, 1.0f);
                continue;
            }
            EXPECT_FLOAT_EQ(p.quant, 6.0f);
            EXPECT_GT(p.lambda_scale, 0.0f);
            EXPECT_LT(p.lambda_scale, 1.0f);
        }
        if (coding.group == 1) {
            const auto p = std::find_if(coding.pictures.begin(), coding.pictures.end(),
                                        [](const auto& c) { return c.type == PictureType::P; });
            ASSERT_NE(p, coding.pictures.end());
            // The matrix changes first, at the same scale.
            if (coding.matrices == GroupMatrices::stream || p->lambda_scale != previous_p_scale) {
                EXPECT_LT(p->lambda_scale, previous_p_scale);
            }
            previous_p_scale = p->lambda_scale;
        }
    }
}

TEST_F(SecondPassTest, QualityToolsDecidingByDistortionAloneAreNotRetried) {
    // As above, but the floor of 24 lies so far above group 1's wish (about
    // 4.1 x the type factors) that its lambda scales are near 0: its choices
    // already go by distortion alone, and a finer wish could not make it
    // larger. Under its target as it is, it is coded once.
    settings.bitrate = 3'900'000;
    settings.max_bitrate = 8'000'000;
    settings.quant_min = 24;
    settings.quality_tools = true;
    ModelCoder coder = coder_with_empty_first_group();
    ASSERT_EQ(run(coder), PassOutcome::finished);

    // Only the flat non-intra matrix could still make it larger: one more
    // coding with it, which this model does not answer.
    EXPECT_EQ(coder.codings_of(1), 2);
    EXPECT_EQ(coder.accepted().front().matrices, GroupMatrices::flat_non_intra);
    for (const ModelCoder::Coding& coding : coder.codings) {
        if (coding.group != 1) continue;
        for (const ModelCoder::Coded& p : coding.pictures)
            EXPECT_LT(p.lambda_scale, kDistortionAloneLambdaScale);
    }
}

// -hq: groups whose quantizers sit at the floor and that still come out
// under their targets take the flat non-intra matrix, which here buys half
// as many bytes again; the next group, the floor kept, starts with it. The
// stream's matrices stay where the floor is not reached, and without -hq.
TEST_F(SecondPassTest, QualityToolsAtTheFloorTakeTheFlatNonIntraMatrix) {
    settings.bitrate = 3'900'000;
    settings.max_bitrate = 8'000'000;
    settings.quant_min = 6;
    settings.quality_tools = true;
    ModelCoder coder = coder_with_empty_first_group();
    coder.flat_matrix_factor = 1.5;
    ASSERT_EQ(run(coder), PassOutcome::finished);

    const auto accepted = coder.accepted();
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(accepted[0].matrices, GroupMatrices::flat_non_intra);
    EXPECT_GT(accepted[0].group_bits, coder.codings.front().group_bits);
    // Group 2 is far above the floor.
    for (const ModelCoder::Coding& coding : coder.codings) {
        if (coding.group == 2) {
            EXPECT_EQ(coding.matrices, GroupMatrices::stream);
        }
    }
}

TEST_F(SecondPassTest, WithoutQualityToolsTheFloorKeepsTheStreamMatrices) {
    settings.bitrate = 3'900'000;
    settings.max_bitrate = 8'000'000;
    settings.quant_min = 6;
    ModelCoder coder = coder_with_empty_first_group();
    coder.flat_matrix_factor = 1.5;
    ASSERT_EQ(run(coder), PassOutcome::finished);
    for (const ModelCoder::Coding& coding : coder.codings)
        EXPECT_EQ(coding.matrices, GroupMatrices::stream);
}

}  // namespace
}  // namespace vomex
