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

namespace vomex {
namespace {

using testing::decode_with_libavcodec;
using testing::decode_with_libmpeg2;
using testing::plane_psnr;
using testing::read_file_bytes;

constexpr std::int64_t kVbvBufferBits = 1'835'008;
constexpr int kFrameRate = 25;  // the generator's default rate

struct StreamPicture {
    int type = 0;  // picture_coding_type
    std::int64_t bits = 0;
    int slices = 0;
    int code_sum = 0;  // quantiser_scale_code of every slice
    double mean_code() const { return slices > 0 ? static_cast<double>(code_sum) / slices : 0; }
};

struct StreamGroup {
    std::int64_t bytes = 0;  // from its sequence header to the next one
    int group_headers = 0;
    std::vector<StreamPicture> pictures;  // coding order
};

// Splits an elementary stream at its sequence headers (every group starts
// with one, followed by its group start code). A picture runs from its start
// code to the next picture, sequence, group or end code.
std::vector<StreamGroup> split_groups(const std::vector<std::uint8_t>& s) {
    struct StartCode {
        std::size_t at;
        std::uint8_t code;
    };
    std::vector<StartCode> codes;
    for (std::size_t i = 0; i + 4 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) codes.push_back({i, s[i + 3]});
    }
    const auto bounds_picture = [](std::uint8_t c) {
        return c == 0x00 || c == 0xB3 || c == 0xB8 || c == 0xB7;
    };
    std::vector<StreamGroup> groups;
    std::size_t group_start = 0;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const auto [at, code] = codes[k];
        if (code == 0xB3 || code == 0xB7) {
            if (!groups.empty()) groups.back().bytes = static_cast<std::int64_t>(at - group_start);
            group_start = at;
            if (code == 0xB3) groups.emplace_back();
            continue;
        }
        if (groups.empty()) continue;
        StreamGroup& group = groups.back();
        if (code == 0xB8) {
            ++group.group_headers;
        } else if (code == 0x00) {
            std::size_t end = s.size();
            for (std::size_t j = k + 1; j < codes.size(); ++j) {
                if (bounds_picture(codes[j].code)) {
                    end = codes[j].at;
                    break;
                }
            }
            // temporal_reference (10 bits), then picture_coding_type (3 bits).
            group.pictures.push_back(
                {(s[at + 5] >> 3) & 7, static_cast<std::int64_t>(end - at) * 8});
        } else if (code >= 0x01 && code <= 0xAF && !group.pictures.empty()) {
            group.pictures.back().code_sum += s[at + 4] >> 3;  // quantiser_scale_code
            ++group.pictures.back().slices;
        }
    }
    if (!groups.empty() && groups.back().bytes == 0) {
        groups.back().bytes = static_cast<std::int64_t>(s.size() - group_start);
    }
    return groups;
}

// True when the last picture of some type the group codes has a mean slice
// quantiser_scale_code of 30.5 or more: its target was above 30.5, so the
// maximum-bitrate re-coding had nothing left to give.
bool exhausted(const StreamGroup& group) {
    double last[4] = {0, 0, 0, 0};
    for (const StreamPicture& p : group.pictures) last[p.type & 3] = p.mean_code();
    return last[1] >= 30.5 || last[2] >= 30.5 || last[3] >= 30.5;
}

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
        const std::int64_t max_bitrate = std::int64_t{c.max_kbps} * 1000;
        std::size_t pictures = 0;
        bool recoded = false;
        // Window over the pictures' sizes in coding order, through all groups.
        // No group of these clips runs out of its 32 re-codings for the window,
        // so every window must fit the buffer.
        std::int64_t older = 0, newer = 0, b_size = 0;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const StreamGroup& group = groups[g];
            const auto n = static_cast<std::int64_t>(group.pictures.size());
            EXPECT_EQ(group.group_headers, 1) << "group " << g + 1;
            ASSERT_GT(n, 0);
            pictures += group.pictures.size();
            // The encoder's group bits leave out the up to 7 zero bits that
            // complete the group's last byte.
            const std::int64_t rate = (group.bytes * 8 - 7) * kFrameRate / n;
            if (rate > max_bitrate) {
                EXPECT_TRUE(exhausted(group)) << "group " << g + 1 << " at " << rate << " bit/s";
            }
            for (const StreamPicture& p : group.pictures) {
                recoded |= p.mean_code() > 4.0;
                if (p.type == 3) {
                    b_size = p.bits;
                } else {
                    older = newer;
                    newer = p.bits;
                    b_size = 0;
                }
                // A picture measured in the stream may carry up to 7 zero bits
                // that the encoder counted to the picture before it: up to 21
                // bits over three pictures.
                EXPECT_LE(older + newer + b_size, kVbvBufferBits + 21) << "group " << g + 1;
            }
        }
        EXPECT_EQ(pictures, static_cast<std::size_t>(frames));
        EXPECT_TRUE(recoded) << "no group needed a coarser quantizer: the clip is too easy";
        std::filesystem::remove(stream_path);
    }
}

}  // namespace
}  // namespace vomex
