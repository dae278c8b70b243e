// The bit account of streams from our encoder and from libavcodec's
// mpeg2video encoder: every bit of the stream is counted once, and the
// macroblocks it finds are those libavcodec's decoder reports.
#include "analysis/bit_account.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

#include "cli/run_program.h"
#include "libavcodec_macroblocks.h"

namespace vomex::analysis {
namespace {

using testing::DecodedMacroblocks;

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Encodes `clip` with the program at a constant quantizer, GOP 15 with 2 B-pictures.
std::vector<std::uint8_t> encode_with_vomex(const clipgen::ClipRecipe& clip, int quantizer,
                                            const std::vector<std::string>& extra) {
    char name[] = "/tmp/vomex_bit_account_XXXXXX";
    const std::string dir = mkdtemp(name);
    EXPECT_TRUE(clipgen::write_y4m(dir + "/in.y4m", clip));
    std::ofstream(dir + "/cq.ini") << "*CQ " << quantizer << '\n';
    std::vector<std::string> args = {"-i",     "in.y4m", "-o", "out.m2v", "-ini",
                                     "cq.ini", "-gop",   "15", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto run = vomex::testing::run_program(VOMEX_BINARY, args, dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::uint8_t> stream = read_bytes(dir + "/out.m2v");
    std::filesystem::remove_all(dir);
    return stream;
}

clipgen::ClipRecipe clip(clipgen::Pattern pattern, int pan_x, int pan_y, char interlace = 'p') {
    clipgen::ClipRecipe c;
    c.width = 352;
    c.height = 288;
    c.frames = 24;
    c.pattern = pattern;
    c.pan_x_half = pan_x;
    c.pan_y_half = pan_y;
    c.interlace = interlace;
    return c;
}

// Our parse against the decoder's report, picture by picture in display order.
void expect_decoder_agrees(const StreamAccount& account, const std::vector<std::uint8_t>& stream) {
    std::vector<PictureAccount> display = account.pictures;
    std::stable_sort(display.begin(), display.end(), [](const auto& a, const auto& b) {
        return a.group != b.group ? a.group < b.group : a.temporal_reference < b.temporal_reference;
    });
    const std::vector<DecodedMacroblocks> decoded = testing::decode_macroblock_types(stream);
    ASSERT_GE(decoded.size() + 1, display.size());
    ASSERT_LE(decoded.size(), display.size());
    for (std::size_t k = 0; k < decoded.size(); ++k) {
        const DecodedMacroblocks& d = decoded[k];
        const MacroblockCounts& m = display[k].macroblocks;
        SCOPED_TRACE("picture " + std::to_string(k) + " in display order");
        EXPECT_EQ(display[k].type, d.type);
        EXPECT_EQ(m.skipped, d.skipped);
        EXPECT_EQ(m.intra, d.intra);
        EXPECT_EQ(m.forward + m.no_motion, d.forward);
        EXPECT_EQ(m.backward, d.backward);
        EXPECT_EQ(m.bidirectional, d.bidirectional);
        EXPECT_EQ(m.mquant_sum, d.mquant_sum);
        // The decoder exports one vector per direction only for frame prediction.
        if (m.field_motion == 0) {
            EXPECT_EQ(m.vector_length_sum, d.vector_length_sum);
        }
    }
}

// Checks shared by every stream; returns its account.
StreamAccount expect_exact_account(const std::vector<std::uint8_t>& stream, int frames) {
    const StreamAccount account = account_stream(stream);
    EXPECT_EQ(account.pictures.size(), static_cast<std::size_t>(frames));
    const std::int64_t counted = std::accumulate(
        account.pictures.begin(), account.pictures.end(), std::int64_t{0},
        [](std::int64_t sum, const PictureAccount& p) { return sum + p.total_bits(); });
    EXPECT_EQ(counted, static_cast<std::int64_t>(stream.size()) * 8);
    for (const PictureAccount& p : account.pictures)
        EXPECT_EQ(p.macroblocks.total, p.picture_macroblocks);
    expect_decoder_agrees(account, stream);
    return account;
}

// Syntax a stream is made to contain.
constexpr int kSkips = 1;
constexpr int kEscapes = 2;
// Field motion and DCT, macroblock quantiser changes, alternate scan, intra
// table one, the non-linear quantiser scale.
constexpr int kFieldTools = 4;

struct StreamCase {
    const char* name;
    int exercises;
    clipgen::ClipRecipe clip;
    int vomex_quantizer;  // 0: coded by libavcodec instead
    std::vector<std::string> vomex_args;
    testing::FfmpegEncode ffmpeg;
};

void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

class BitAccountTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(BitAccountTest, CountsEveryBitOnceAndTheDecodersMacroblocks) {
    const StreamCase& c = GetParam();
    const std::vector<std::uint8_t> stream =
        c.vomex_quantizer > 0 ? encode_with_vomex(c.clip, c.vomex_quantizer, c.vomex_args)
                              : testing::encode_with_libavcodec(c.clip, c.ffmpeg);
    ASSERT_FALSE(stream.empty());
    const StreamAccount account = expect_exact_account(stream, c.clip.frames);
    const TypeTotals all = type_totals(account, 0);

    // Each stream exercises the syntax it is meant to; a parse that skipped it would agree
    // vacuously.
    const MacroblockCounts& m = all.macroblocks;
    if ((c.exercises & kSkips) != 0) {
        EXPECT_GT(m.skipped, 0);
    }
    if ((c.exercises & kEscapes) != 0) {
        EXPECT_GT(m.escapes, 0);
    }
    if ((c.exercises & kFieldTools) != 0) {
        EXPECT_GT(m.field_motion, 0);
        EXPECT_GT(m.field_dct, 0);
        EXPECT_GT(m.quantiser_changes, 0);
        const auto intra_table_one = [](const PictureAccount& p) {
            return p.type == 1 && p.intra_vlc_format && p.alternate_scan && p.q_scale_type == 1;
        };
        EXPECT_TRUE(std::any_of(account.pictures.begin(), account.pictures.end(), intra_table_one));
    }
    EXPECT_GT(m.intra, 0);
    EXPECT_GT(m.forward + m.backward + m.bidirectional, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, BitAccountTest,
    ::testing::Values(
        StreamCase{"ours_static", kSkips, clip(clipgen::Pattern::moving, 0, 0), 6, {}, {}},
        StreamCase{"ours_interlaced_noise",
                   kEscapes,
                   clip(clipgen::Pattern::noise, 3, 1, 't'),
                   1,
                   {"-interlaced"},
                   {}},
        StreamCase{"libavcodec_default", kSkips, clip(clipgen::Pattern::moving, 3, 1), 0, {}, {}},
        StreamCase{"libavcodec_interlaced",
                   kFieldTools | kEscapes,
                   clip(clipgen::Pattern::noise, 3, 1, 't'),
                   0,
                   {},
                   {1'500'000, true}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vomex::analysis
