/*
 * Checks how coded bytes travel from the GOP buffer, through the block buffer, into a file on
 * disk. Fixture tests create a file in a fresh temporary directory, put bits, flush, finish, and
 * compare the bytes read back with the expected ones. A flush pads the last byte and writes full
 * 4096-byte blocks; finishing writes the rest and, on request, the sequence end code.
 */
#include "coding/output_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vomex {
namespace {

namespace fs = std::filesystem;

// Opens the file a second time, so it sees what was really written, not bytes still held in an
// OutputFile's block buffer.
std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "vomex_output_XXXXXX").string();
        // mkdtemp replaces the X's in place, hence the mutable string.
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        dir_ = name;
        ASSERT_FALSE(create_output_file(file_, path()));
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path() const { return (dir_ / "out.m2v").string(); }

    // Puts `count` bytes of a pattern into the GOP buffer and returns them.
    std::vector<std::uint8_t> put_gop(std::size_t count, std::uint8_t seed) {
        std::vector<std::uint8_t> bytes(count);
        for (std::size_t i = 0; i < count; ++i) {
            // The sum wraps at 256; as 7 is odd, all 256 byte values occur before the pattern
            // repeats.
            bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
            put_bits(buffer_, bytes[i], 8);
        }
        return bytes;
    }

    fs::path dir_;
    GopBuffer buffer_;
    OutputFile file_;
};

TEST_F(OutputFileTest, FileIsTheConcatenationOfCommittedGops) {
    std::vector<std::uint8_t> expected;
    // The running totals 100, 5100, 8100, 12196 and 12197 cover GOPs that stay inside a block and
    // GOPs that cross a block boundary.
    for (const std::size_t size : {100u, 5000u, 3000u, 4096u, 1u}) {
        reset_gop_buffer(buffer_);
        const auto gop = put_gop(size, static_cast<std::uint8_t>(size));
        expected.insert(expected.end(), gop.begin(), gop.end());
        flush_gop_buffer(buffer_, file_);
        EXPECT_EQ(buffer_.gop_byte_count, 0);
        EXPECT_EQ(buffer_.free_bits, 32);
        EXPECT_EQ(buffer_.gop_bits_total, static_cast<std::int32_t>(size * 8));  // kept
    }
    finish_output(buffer_, file_, false);
    close_block_file(file_);
    EXPECT_EQ(file_bytes(path()), expected);
}

TEST_F(OutputFileTest, SevenPendingBitsBecomeOneByteEndingInZero) {
    put_bits(buffer_, 0x7F, 7);
    flush_gop_buffer(buffer_, file_);
    // The padding bit is not counted: 1111111 plus one 0 gives 0xFE, yet the total stays 7.
    EXPECT_EQ(buffer_.gop_bits_total, 7);
    finish_output(buffer_, file_, false);
    EXPECT_EQ(file_bytes(path()), std::vector<std::uint8_t>{0xFE});
}

// A GOP of whole blocks is already in the file after the flush; finishing adds
// only the optional sequence end code.
class WholeBlockGop : public OutputFileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WholeBlockGop, FinishAddsOnlyTheSequenceEndCode) {
    const bool write_sequence_end = GetParam();
    auto expected = put_gop(2 * 4096, 3);
    flush_gop_buffer(buffer_, file_);
    // One less than the number of blocks written.
    EXPECT_EQ(file_.position, 1);
    EXPECT_EQ(file_bytes(path()), expected);  // both blocks written already
    finish_output(buffer_, file_, write_sequence_end);
    close_block_file(file_);
    if (write_sequence_end) expected.insert(expected.end(), {0x00, 0x00, 0x01, 0xB7});
    EXPECT_EQ(file_bytes(path()), expected);
}

INSTANTIATE_TEST_SUITE_P(SequenceEnd, WholeBlockGop, ::testing::Bool());

TEST_F(OutputFileTest, SequenceEndFollowsAPartialByteAligned) {
    put_bits(buffer_, 0x5, 3);  // 101
    flush_gop_buffer(buffer_, file_);
    // The flush padded 101 to 0xA0; this lone 1 becomes 0x80 before the end code.
    put_bits(buffer_, 0x1, 1);  // a stray bit left before the end code is aligned away
    finish_output(buffer_, file_, true);
    EXPECT_EQ(file_bytes(path()), (std::vector<std::uint8_t>{0xA0, 0x80, 0x00, 0x00, 0x01, 0xB7}));
}

TEST(OutputFileErrors, FlushToAFullDeviceThrows) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    GopBuffer buffer;
    OutputFile file;
    ASSERT_FALSE(create_output_file(file, "/dev/full"));
    for (int i = 0; i < 100; ++i) put_bits(buffer, i, 8);
    flush_gop_buffer(buffer, file);  // still in the block buffer
    EXPECT_THROW(finish_output(buffer, file, true), WriteError);
    // More than one block, so this time the flush itself must write and meets the error.
    for (int i = 0; i < 5000; ++i) put_bits(buffer, i, 8);
    EXPECT_THROW(flush_gop_buffer(buffer, file), WriteError);
}

}  // namespace
}  // namespace vomex
