// A container file with a picture the decoder refuses is damaged input:
// refused with the read-failure status and libavcodec's reason, never taken
// for a stream with a gap in its timing.
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "run_program.h"
#include "support/media_fixtures.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

// Makes the first slice after the n-th picture start code of an MPEG stream
// name slice row 0xAF, far below a 288-line picture: libavcodec refuses the
// packet that carries it. False when the stream has no such slice.
bool move_slice_of_picture_below(std::vector<std::uint8_t>& bytes, int n) {
    const std::uint8_t picture_start[] = {0, 0, 1, 0};
    const std::uint8_t slice_one[] = {0, 0, 1, 1};
    auto at = bytes.begin();
    for (int i = 0; i <= n; ++i) {
        at = std::search(at, bytes.end(), std::begin(picture_start), std::end(picture_start));
        if (at == bytes.end()) return false;
        at += 4;
    }
    at = std::search(at, bytes.end(), std::begin(slice_one), std::end(slice_one));
    if (at == bytes.end()) return false;
    at[3] = 0xAF;
    return true;
}

TEST(RejectedPacket, ARefusedPictureEndsAsDamagedInputWithLibavcodecsReason) {
    char name[] = "/tmp/vomex_rejected_XXXXXX";
    const std::string dir = ::mkdtemp(name);
    testing::MediaRecipe recipe;
    recipe.codec = "mpeg2video";
    recipe.container = "vob";
    recipe.frames = 24;
    const std::string path = dir + "/title.mpg";
    ASSERT_TRUE(testing::write_media_fixture(path, recipe));
    std::vector<std::uint8_t> bytes = testing::read_file_bytes(path);
    ASSERT_TRUE(move_slice_of_picture_below(bytes, 13));  // a P-picture of the second group
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    const auto result = testing::run_program(
        VOMEX_BINARY, {"-i", "title.mpg", "-o", "out.m2v", "-b", "5000", "-maxbitrate", "8000"},
        dir);
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(AVERROR_INVALIDDATA, reason, sizeof reason);
    // Found while the file is scanned at setup: the setup fails (status 54).
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.err.find("variable frame rate"), std::string::npos) << result.err;
    const std::size_t message = result.err.find("ERROR, input file damaged: ");
    ASSERT_NE(message, std::string::npos) << result.err;
    EXPECT_NE(result.err.find("the decoder rejected 1 packet", message), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(reason, message), std::string::npos) << result.err;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vomex
