/*
 * Checks that bits put into a GOP buffer reach the output byte for byte, and that a stream takes
 * its final name only at the commit. Data goes from put_bits or put_gop into a GopBuffer,
 * flush_gop_buffer passes it to the OutputFile, write_last_block writes the incomplete block held
 * back there, and commit_output_file puts the stream in place. The fixture tests share one buffer
 * and one file; the others open their own with create_output_file, which returns an error code
 * that is false on success.
 */
#include "io/output_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/output_file_fixture.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::OutputFileTest;

TEST_F(OutputFileTest, FileIsTheConcatenationOfCommittedGops) {
    std::vector<std::uint8_t> expected;
    for (const std::size_t size : {100u, 5000u, 3000u, 4096u, 1u}) {
        // The flush keeps gop_bits_total, so the count has to start again here for the expected
        // size * 8 to hold for one GOP alone.
        reset_gop_buffer(buffer_);
        const auto gop = put_gop(size, static_cast<std::uint8_t>(size));
        expected.insert(expected.end(), gop.begin(), gop.end());
        flush_gop_buffer(buffer_, file_);
        EXPECT_EQ(buffer_.gop_byte_count, 0);
        EXPECT_EQ(buffer_.free_bits, 32);
        EXPECT_EQ(buffer_.gop_bits_total, static_cast<std::int32_t>(size * 8));  // kept
    }
    // The five GOPs make 12197 bytes: two whole blocks of 4096 and 4005 bytes more, so a partial
    // block is still waiting here.
    write_last_block(file_);
    commit_output_file(file_);
    EXPECT_EQ(file_bytes(path()), expected);
}

// Seven one bits are padded at the low end, 1111111 followed by 0, which gives 0xFE. The bit total
// stays 7 because padding is not counted.
TEST_F(OutputFileTest, SevenPendingBitsBecomeOneByteEndingInZero) {
    put_bits(buffer_, 0x7F, 7);
    flush_gop_buffer(buffer_, file_);
    EXPECT_EQ(buffer_.gop_bits_total, 7);
    write_last_block(file_);
    EXPECT_EQ(written(), std::vector<std::uint8_t>{0xFE});
}

// A GOP of whole blocks is already in the file after the flush; the last
// block then adds nothing.
TEST_F(OutputFileTest, WholeBlocksLeaveNoLastBlock) {
    const auto expected = put_gop(2 * 4096, 3);
    flush_gop_buffer(buffer_, file_);
    EXPECT_EQ(file_.position, 1);
    EXPECT_EQ(written(), expected);  // both blocks written already
    write_last_block(file_);
    commit_output_file(file_);
    EXPECT_EQ(file_bytes(path()), expected);
}

// The stream appears under its name only when it is committed: until then the
// file already there keeps every byte, and a discarded stream leaves nothing.
TEST(OutputStaging, TheOldFileStaysUntilTheCommit) {
    const fs::path dir = fs::temp_directory_path() / ("vomex_staging_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string out = (dir / "movie.m2v").string();
    std::ofstream(out) << "old stream";
    const std::vector<std::uint8_t> old = file_bytes(out);
    const std::string link = (dir / "link.m2v").string();
    // The target is relative, so it resolves in the link's own folder. Opening the output through
    // the link shows that the commit replaces movie.m2v and not the link.
    fs::create_symlink("movie.m2v", link);

    // The discard round must come first: both rounds compare with the bytes read once into old,
    // and the commit round replaces them.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        GopBuffer buffer;
        OutputFile file;
        ASSERT_FALSE(create_output_file(file, link));
        EXPECT_EQ(file.landing, OutputLanding::replace_at_end);
        EXPECT_TRUE(file.replaces_existing);
        for (int i = 0; i < 9000; ++i) put_bits(buffer, i, 8);
        flush_gop_buffer(buffer, file);
        write_last_block(file);
        EXPECT_EQ(file_bytes(out), old);
        // Whichever of the commit and a quit comes first wins.
        if (commit) {
            EXPECT_TRUE(commit_output_file(file));
            EXPECT_EQ(file_bytes(out).size(), 9000u);
            const QuitOutput late = discard_unfinished_output(file);
            EXPECT_TRUE(late.finished);
            EXPECT_EQ(late.text, "the encode had finished, the stream is in place as " + link);
            EXPECT_EQ(file_bytes(out).size(), 9000u);
        } else {
            const QuitOutput quit = discard_unfinished_output(file);
            EXPECT_FALSE(quit.finished);
            EXPECT_EQ(quit.text,
                      "the encode stopped, no stream was written, " + link + " is as it was");
            EXPECT_FALSE(commit_output_file(file));
            EXPECT_EQ(file_bytes(out), old);
        }
        // The link itself stays a link, and nothing else is left in the folder.
        EXPECT_TRUE(fs::is_symlink(link));
        // The two entries are movie.m2v and link.m2v; a staging file left behind would make three.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    }
    fs::remove_all(dir);
}

TEST(OutputStaging, RefusesWhatItCouldNotReplaceAndWritesDevicesThrough) {
    const fs::path dir = fs::temp_directory_path() / ("vomex_refuse_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string locked = (dir / "locked.m2v").string();
    std::ofstream(locked) << "keep";
    fs::permissions(locked, fs::perms::owner_read);
    OutputFile file;
    // Root passes permission checks, so the refusal can only be expected for other users.
    if (::geteuid() != 0) {
        EXPECT_EQ(create_output_file(file, locked), std::errc::permission_denied);
    }
    EXPECT_EQ(create_output_file(file, (dir / "no/such/out.m2v").string()),
              std::errc::no_such_file_or_directory);

    OutputFile device;
    ASSERT_FALSE(create_output_file(device, "/dev/null"));
    // A device cannot be staged and swapped in, so bytes already sent cannot be taken back and the
    // quit text calls the stream incomplete.
    EXPECT_EQ(device.landing, OutputLanding::write_through);
    EXPECT_EQ(discard_unfinished_output(device).text,
              "the encode stopped, the stream written to /dev/null is incomplete");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    fs::remove_all(dir);
}

TEST(OutputFileErrors, FlushToAFullDeviceThrows) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    GopBuffer buffer;
    OutputFile file;
    ASSERT_FALSE(create_output_file(file, "/dev/full"));
    for (int i = 0; i < 100; ++i) put_bits(buffer, i, 8);
    // 100 bytes fit in one block, so nothing reaches the device yet and the error surfaces in
    // write_last_block.
    flush_gop_buffer(buffer, file);  // still in the block buffer
    EXPECT_THROW(write_last_block(file), EncodeError);
    // 5000 bytes exceed a block of 4096, so this time the flush itself has to write and throws.
    for (int i = 0; i < 5000; ++i) put_bits(buffer, i, 8);
    EXPECT_THROW(flush_gop_buffer(buffer, file), EncodeError);
}

}  // namespace
}  // namespace vomex
