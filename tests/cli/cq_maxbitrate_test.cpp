// The constant-quantizer mode with maximum-bitrate check, run as a user runs
// it on hard generated clips (noise in motion): the stream must decode, and
// the groups measured from the stream itself must keep the rules of the mode.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/reference_decoders.h"
#include "support/stream_groups.h"

namespace vomex {
namespace {

using testing::decode_with_libavcodec;
using testing::decode_with_libmpeg2;
using testing::expect_maximum_and_vbv_kept;
using testing::plane_psnr;
using testing::read_file_bytes;
using testing::split_groups;
using testing::StreamGroup;
using testing::StreamPicture;

class CqMaxBitrateCli : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_cq_cli_XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    int run(const std::string& command) {
        const int status =
            std::system((command + " </dev/null >>" + dir + "/output.txt 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string output_text() const {
        const auto bytes = read_file_bytes(dir + "/output.txt");
        return {bytes.begin(), bytes.end()};
    }

    std::string dir;
};

TEST_F(CqMaxBitrateCli, GroupsKeepTheMaximumAndTheVbvWindow) {
    struct Case {
        const char* what;
        const char* size;
        const char* pan;
        int max_kbps;
    };
    const Case cases[] = {
        // Even quantizer 31 cannot bring these groups down to 900 kbit/s.
        {"low maximum", "352x288", "3 1", 900},
        // Under the maximum, but single pictures fill most of the buffer.
        {"large pictures", "352x576", "2 1", 15000},
    };
    const int frames = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string clip = dir + "/noise.y4m";
        const std::string stream_path = dir + "/out.m2v";
        const std::string ini = dir + "/mbr.ini";
        std::ofstream(ini) << "*CQ_MAXBITRATE 4\n";
        ASSERT_EQ(run(std::string(VOMEX_MAKE_CLIP) + " " + clip + " -size " + c.size +
                      " -pattern noise -pan " + c.pan + " -frames " + std::to_string(frames)),
                  0);
        ASSERT_EQ(run(std::string(VOMEX_BINARY) + " -i " + clip + " -o " + stream_path + " -ini " +
                      ini + " -maxbitrate " + std::to_string(c.max_kbps)),
                  0)
            << output_text();

        const std::vector<std::uint8_t> stream = read_file_bytes(stream_path);
        const auto avcodec = decode_with_libavcodec(stream);
        EXPECT_TRUE(avcodec.ok) << avcodec.error;
        EXPECT_EQ(avcodec.pictures.size(), static_cast<std::size_t>(frames));
        const auto mpeg2 = decode_with_libmpeg2(stream);
        EXPECT_TRUE(mpeg2.ok) << mpeg2.error;
        EXPECT_EQ(mpeg2.pictures.size(), static_cast<std::size_t>(frames));

        // The encoder's reconstruction is not visible from outside the
        // program; the two decoders must agree up to their inverse DCTs'
        // rounding, which stays far above 50 dB.
        for (std::size_t i = 0; i < std::min(avcodec.pictures.size(), mpeg2.pictures.size()); ++i) {
            for (const auto plane : {&testing::DecodedPicture::y, &testing::DecodedPicture::u,
                                     &testing::DecodedPicture::v}) {
                EXPECT_GE(plane_psnr(avcodec.pictures[i].*plane, mpeg2.pictures[i].*plane), 50.0)
                    << "picture " << i;
            }
        }

        const auto groups = split_groups(stream);
        ASSERT_FALSE(groups.empty());
        // No group of these clips runs out of its 32 re-codings for the
        // window, so every window must fit the buffer.
        const std::size_t pictures =
            expect_maximum_and_vbv_kept(groups, std::int64_t{c.max_kbps} * 1000);
        bool recoded = false;
        for (const StreamGroup& group : groups) {
            for (const StreamPicture& p : group.pictures) recoded |= p.mean_code() > 4.0;
        }
        EXPECT_EQ(pictures, static_cast<std::size_t>(frames));
        EXPECT_TRUE(recoded) << "no group needed a coarser quantizer: the clip is too easy";
        std::filesystem::remove(stream_path);
    }
}

}  // namespace
}  // namespace vomex
