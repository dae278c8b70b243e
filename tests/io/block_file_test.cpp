/*
 * Checks the files that are written and read in blocks of 4096 bytes, and the statistics files
 * built on the same functions. Writers collect bits in memory and send a block out when it is
 * full, and write_current_block stores the partly filled one. Reading starts with
 * open_for_reading, which also turns a file just written back to its beginning. The tests look at
 * the raw bytes on disk, at values read back, at the end of the file and at write errors.
 */
#include "io/block_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/block_file_reader.h"
#include "io/stats_file.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;

// Opens the path separately, so it sees just what has reached the file, not what a BlockFile still
// holds in memory. A path that cannot be opened gives an empty vector.
std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// i * 37 alone would repeat every 256 bytes. Adding i / 256 makes each block start differently:
// byte 0 is 0 and byte 4096 is 16, so a stale or swapped block is noticed.
std::uint8_t pattern_byte(std::size_t i) {
    return static_cast<std::uint8_t>((i * 37 + i / 256) & 0xFF);
}

class BlockFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "vomex_block_XXXXXX").string();
        // mkdtemp fills in the name in place, so it needs the string's writable data.
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(BlockFileTest, FourThousandNinetySevenBytesWriteBlockOneAndLeaveOneByte) {
    BlockFile file;
    // The result converts to false on success, hence ASSERT_FALSE.
    ASSERT_FALSE(create_block_file(file, path("s")));
    for (std::size_t i = 0; i < 4097; ++i) put_bits(file, pattern_byte(i), 8);
    // The 4096th byte sends out block 1, and the next one is the first byte of block 2. With that
    // byte in block[0], position is 2, so it counts from 1 and names the next free place.
    EXPECT_EQ(file.block_number, 2);
    EXPECT_EQ(file.position, 2);
    EXPECT_EQ(file.block[0], pattern_byte(4096));
    const auto bytes = file_bytes(path("s"));
    ASSERT_EQ(bytes.size(), 4096u);
    for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], pattern_byte(i)) << i;
}

TEST_F(BlockFileTest, WriteCurrentBlockWritesWholeBlocksBigEndianWords) {
    BlockFile file;
    ASSERT_FALSE(create_block_file(file, path("s")));
    // 1025 words are 4100 bytes, one full block and four bytes more, yet the file grows to two
    // whole blocks. The last word is 0x89ABCDEF + 1024 = 0x89ABD1EF.
    for (int i = 0; i < 1025; ++i) put_word32(file, static_cast<std::int32_t>(0x89ABCDEFu + i));
    put_bits(file, 0x7F, 7);  // pending bits are never written
    write_current_block(file);
    close_block_file(file);
    const auto bytes = file_bytes(path("s"));
    ASSERT_EQ(bytes.size(), 8192u);
    const std::vector<std::uint8_t> first(bytes.begin(), bytes.begin() + 8);
    EXPECT_EQ(first, (std::vector<std::uint8_t>{0x89, 0xAB, 0xCD, 0xEF, 0x89, 0xAB, 0xCD, 0xF0}));
    const std::vector<std::uint8_t> last(bytes.begin() + 4096, bytes.begin() + 4100);
    EXPECT_EQ(last, (std::vector<std::uint8_t>{0x89, 0xAB, 0xD1, 0xEF}));
    // The seven pending bits (0xFE once completed) are not stored: the rest of the
    // last block is what the buffer held before.
    EXPECT_EQ(bytes[4100], bytes[4]);
}

TEST_F(BlockFileTest, GetWord32AfterOpenReturnsFirstFourBytesThenByteFive) {
    std::vector<std::uint8_t> bytes(4096);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern_byte(i + 11);
    write_file(path("s"), bytes);
    BlockFile file;
    // The file already exists, so the test opens it read-only itself and hands over the
    // descriptor; create_block_file is for output.
    file.file = FileHandle(::open(path("s").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(open_for_reading(file));
    const std::uint32_t expected =
        (std::uint32_t{bytes[0]} << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    EXPECT_EQ(get_word32(file), expected);
    EXPECT_EQ(get_bits(file, 8), bytes[4]);
}

// Values of every width 1 ... 25 written across several blocks come back unchanged.
TEST_F(BlockFileTest, WrittenBitsReadBackThroughGetPeekAndSkip) {
    struct Item {
        std::int32_t value;
        int n;
    };
    std::vector<Item> items;
    std::uint32_t state = 99;
    // Widths average about 13 bits, so 12000 items fill roughly 19,500 bytes and cross several
    // block borders, as the block number check below confirms.
    for (int i = 0; i < 12000; ++i) {
        state = state * 1664525u + 1013904223u;
        const int n = 1 + static_cast<int>((state >> 11) % 25);
        // Masking to n bits lets the value be compared directly with what is read back, which has
        // zeros above bit n - 1.
        items.push_back({static_cast<std::int32_t>((state >> 3) & ((1u << n) - 1)), n});
    }
    StatsFile file;
    ASSERT_FALSE(create_stats_file(file, path("out.m2v")));
    for (const Item& item : items) put_bits(file, item.value, item.n);
    put_word32(file, -1);
    // Without this call the partly filled last block would stay in memory and be missing when the
    // file is read back.
    write_current_block(file);
    ASSERT_GT(file.block_number, 3);

    // Reading goes through the same object, since a statistics file has no name by which it could
    // be opened again.
    ASSERT_TRUE(open_for_reading(file));
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Peeking must not move the read position: the same bits are then taken or skipped. A skip
        // of the wrong length would spoil the items after it.
        ASSERT_EQ(peek_bits(file, items[i].n), static_cast<std::uint32_t>(items[i].value)) << i;
        if (i % 3 == 0) {
            skip_bits(file, items[i].n);
        } else {
            ASSERT_EQ(get_bits(file, items[i].n), static_cast<std::uint32_t>(items[i].value)) << i;
        }
    }
    EXPECT_EQ(get_word32(file), 0xFFFFFFFFu);
    EXPECT_FALSE(file.end_of_file);
    delete_stats_file(file);
    EXPECT_FALSE(file.file.is_open());
}

TEST_F(BlockFileTest, ReadingPastTheEndGivesZeroBitsQuietly) {
    std::vector<std::uint8_t> bytes(4096, 0xFF);
    write_file(path("s"), bytes);
    BlockFile file;
    file.file = FileHandle(::open(path("s").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(open_for_reading(file));
    // 1024 words use up the file's 4096 bytes exactly, so every later read lies past the end.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(get_word32(file), 0xFFFFFFFFu);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get_bits(file, 25), 0u);
    EXPECT_EQ(get_word32(file), 0u);
    EXPECT_TRUE(file.end_of_file);
    // A zero here tells a plain end of file from a failed read, as both leave the caller without
    // data.
    EXPECT_EQ(file.read_errno, 0);
    EXPECT_GE(file.free_bits, 25);
}

TEST_F(BlockFileTest, EmptyFileFailsToOpenForReading) {
    write_file(path("s"), {});
    BlockFile file;
    file.file = FileHandle(::open(path("s").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(open_for_reading(file));
    // Reading after the failed open must still be possible and give zero bits.
    EXPECT_EQ(get_word32(file), 0u);
}

// A full disk must stop the job, never pass silently.
TEST(BlockFileErrors, WritesToAFullDeviceThrow) {
    // /dev/full is a Linux device that refuses every write with "No space left on device"; the
    // test is skipped where it does not exist.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    BlockFile file;
    ASSERT_FALSE(create_block_file(file, "/dev/full"));
    // One byte short of a block, so nothing has been written to the device yet. The next byte
    // completes the block and triggers the failing write.
    for (int i = 0; i < 4095; ++i) put_bits(file, i, 8);
    try {
        put_bits(file, 0, 8);
        FAIL() << "the full block was written without an error";
    } catch (const EncodeError& error) {
        EXPECT_NE(std::string(error.what()).find("/dev/full"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("No space left"), std::string::npos);
    }
    // A later write must fail as well, so the error cannot get lost after being caught once.
    EXPECT_THROW(write_current_block(file), EncodeError);
}

TEST(BlockFileErrors, CreationInAMissingFolderReportsTheCause) {
    BlockFile file;
    EXPECT_EQ(create_block_file(file, "/nonexistent-vomex-dir/out.m2v"),
              std::errc::no_such_file_or_directory);
    StatsFile stats;
    EXPECT_EQ(create_stats_file(stats, "/nonexistent-vomex-dir/out.m2v"),
              std::errc::no_such_file_or_directory);
    EXPECT_FALSE(stats.file.is_open());
}

// Statistics files never have a name, so nothing can be left behind even by a
// killed job; two jobs beside one output each have their own.
TEST_F(BlockFileTest, StatsFilesAreUnnamedPrivateAndSeparate) {
    const std::string output = path("movie.m2v");
    StatsFile a;
    StatsFile b;
    ASSERT_FALSE(create_stats_file(a, output));
    ASSERT_FALSE(create_stats_file(b, output));
    // Both files are open at this point, so an empty directory shows that neither has an entry in
    // it. The path member still mentions the output name, which makes it usable in messages.
    EXPECT_TRUE(fs::is_empty(dir_)) << "a statistics file has a name";
    EXPECT_NE(a.path.find("movie.m2v"), std::string::npos) << a.path;
    for (const StatsFile* file : {&a, &b}) {
        struct stat info {};
        // With no name to look up, the file is examined through its descriptor. Zero links means
        // that the system frees it once the last descriptor is closed, however the process ends.
        ASSERT_EQ(::fstat(file->file.get(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_nlink, 0u);
    }
    // Different words go into each file before either is read back, so shared storage would show
    // up as a wrong value.
    put_word32(a, 0x11111111);
    put_word32(b, 0x22222222);
    write_current_block(a);
    write_current_block(b);
    ASSERT_TRUE(open_for_reading(a));
    ASSERT_TRUE(open_for_reading(b));
    EXPECT_EQ(get_word32(a), 0x11111111u);
    EXPECT_EQ(get_word32(b), 0x22222222u);
    delete_stats_file(a);
    delete_stats_file(a);  // twice is harmless
    EXPECT_FALSE(a.file.is_open());
    // Deleting one statistics file must leave the other open.
    EXPECT_TRUE(b.file.is_open());
}

}  // namespace
}  // namespace vomex
