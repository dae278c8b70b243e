// Streams made for DVD go through the authoring chain without a complaint:
// mplex -f 8 multiplexes them with no error or warning and dvdauthor builds a
// title set from the result, for both television standards, both aspect
// ratios, progressive and interlaced coding, and the two-pass and the
// maximum-bitrate constant-quantizer modes at the DVD maximum of 9800 kbit/s.
#include "support/dvd_chain.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "clip_generator.h"
#include "run_program.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

using testing::TvStandard;

enum class Mode { two_pass, constant_quantizer };

struct ChainCase {
    TvStandard standard;
    const char* aspect;
    char interlace;  // 'p', or the field order 't' / 'b'
    Mode mode;
};

std::string name_of(const ChainCase& c) {
    std::string name = c.standard == TvStandard::pal ? "PAL " : "NTSC ";
    name += c.aspect;
    name += c.interlace == 'p' ? " progressive" : c.interlace == 't' ? " TFF" : " BFF";
    name += c.mode == Mode::two_pass ? " two-pass" : " CQ";
    return name;
}

class DvdChainTest : public ::testing::TestWithParam<ChainCase> {
  protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // The streams are bit for bit those of the plain build, which checks
        // them; the sanitized encoder is exercised by every other test.
        GTEST_SKIP() << "checked in the plain build";
#endif
        if (!testing::dvd_chain_available()) GTEST_SKIP() << "mplex or dvdauthor not installed";
        char name[] = "/tmp/vomex_dvd_XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string dir;
};

TEST_P(DvdChainTest, AcceptedByMplexAndDvdauthor) {
    const ChainCase& c = GetParam();
    clipgen::ClipRecipe clip;
    clip.width = 720;
    clip.height = c.standard == TvStandard::pal ? 576 : 480;
    clip.rate_num = c.standard == TvStandard::pal ? 25 : 30000;
    clip.rate_den = c.standard == TvStandard::pal ? 1 : 1001;
    clip.frames = 30;
    clip.interlace = c.interlace;
    ASSERT_TRUE(clipgen::write_y4m(dir + "/in.y4m", clip));
    std::vector<std::string> args = {"-i",           "in.y4m", "-o",          "out.m2v",
                                     "-aspectratio", c.aspect, "-maxbitrate", "9800"};
    // mplex starts decoding after a fixed run-in (two frame periods at 25 fps,
    // three at 29.97) whatever the stream's own start-up need, so the first
    // I-picture must arrive within it. High DVD averages and fine quantizers
    // make first I-pictures larger than that with this detailed clip, unless
    // the VBV check keeps them within the start-up.
    if (c.mode == Mode::two_pass) {
        args.insert(args.end(), {"-b", "8000"});
    } else {
        std::ofstream(dir + "/cq.ini") << "*CQ_MAXBITRATE 2\n";
        args.insert(args.end(), {"-ini", "cq.ini"});
    }
    if (c.interlace != 'p') {
        args.insert(args.end(), {"-interlaced", c.interlace == 't' ? "-tff" : "-bff"});
    }
    const auto run = testing::run_program(VOMEX_BINARY, args, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const auto stream = testing::read_file_bytes(dir + "/out.m2v");
    const auto av = testing::decode_with_libavcodec(stream);
    const auto m2 = testing::decode_with_libmpeg2(stream);
    ASSERT_TRUE(av.ok) << av.error;
    ASSERT_TRUE(m2.ok) << m2.error;
    ASSERT_EQ(av.pictures.size(), static_cast<std::size_t>(clip.frames));
    ASSERT_EQ(m2.pictures.size(), static_cast<std::size_t>(clip.frames));
    for (int i = 0; i < clip.frames; i += 7) {
        const clipgen::Frame source = clipgen::make_frame(clip, i);
        EXPECT_GE(testing::plane_psnr(av.pictures[i].y, source.y), 30.0) << i;
        EXPECT_GE(testing::plane_psnr(m2.pictures[i].y, source.y), 30.0) << i;
    }

    const testing::DvdChainResult chain = testing::run_dvd_chain("out.m2v", c.standard, dir);
    EXPECT_TRUE(chain.accepted) << ::testing::PrintToString(chain.problems) << "\n" << chain.log;
}

// Every value of each property appears, and every pair of values of two
// properties appears in some case.
INSTANTIATE_TEST_SUITE_P(
    Dvd, DvdChainTest,
    ::testing::Values(ChainCase{TvStandard::pal, "4:3", 'p', Mode::two_pass},
                      ChainCase{TvStandard::pal, "16:9", 't', Mode::constant_quantizer},
                      ChainCase{TvStandard::pal, "16:9", 'p', Mode::constant_quantizer},
                      ChainCase{TvStandard::pal, "4:3", 't', Mode::two_pass},
                      ChainCase{TvStandard::ntsc, "4:3", 'b', Mode::two_pass},
                      ChainCase{TvStandard::ntsc, "16:9", 'p', Mode::two_pass},
                      ChainCase{TvStandard::ntsc, "4:3", 'p', Mode::constant_quantizer},
                      ChainCase{TvStandard::ntsc, "16:9", 'b', Mode::constant_quantizer}),
    [](const ::testing::TestParamInfo<ChainCase>& info) {
        std::string name = name_of(info.param);
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

}  // namespace
}  // namespace vomex
