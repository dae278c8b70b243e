// A stream dropped before its commit leaves nothing under any name: neither
// the output nor a staging file, however often it is dropped, and a commit
// after the drop puts nothing in place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "io/output_file.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;

class OutputAbandon : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_abandon_XXXXXX";
        dir_ = ::mkdtemp(name);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::ptrdiff_t entries() const {
        return std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
    }
    // Some GOPs written, not yet committed.
    void write_stream(OutputFile& file) {
        GopBuffer buffer(4096);
        for (int i = 0; i < 3000; ++i) put_bits(buffer, i, 8);
        flush_gop_buffer(buffer, file);
    }

    fs::path dir_;
};

TEST_F(OutputAbandon, ANewStreamDroppedTwiceLeavesNothing) {
    const std::string out = (dir_ / "new.m2v").string();
    OutputFile file;
    ASSERT_FALSE(create_output_file(file, out));
    ASSERT_EQ(file.landing, OutputLanding::replace_at_end);
    EXPECT_FALSE(file.replaces_existing);
    write_stream(file);
    for (int drop = 0; drop < 2; ++drop) {
        SCOPED_TRACE(drop);
        const QuitOutput quit = discard_unfinished_output(file);
        EXPECT_FALSE(quit.finished);
        EXPECT_EQ(quit.text, "the encode stopped, no stream was written");
        EXPECT_TRUE(discard_output_file(file));
    }
    EXPECT_FALSE(commit_output_file(file));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(entries(), 0);
}

// Where the file system cannot make unnamed files the stream is staged under
// a temporary name, which the drop removes at once.
TEST_F(OutputAbandon, ATemporaryNameIsRemovedByTheDrop) {
    const std::string out = (dir_ / "named.m2v").string();
    OutputFile file;
    ASSERT_FALSE(create_output_file(file, out));
    write_stream(file);
    if (file.staging_path.empty()) {
        // Unnamed here: stage under a name as that file system would.
        file.staging_path = (dir_ / ".named.m2v.abc123").string();
        std::ofstream(file.staging_path) << "staged";
    }
    ASSERT_TRUE(fs::exists(file.staging_path));
    EXPECT_FALSE(discard_unfinished_output(file).finished);
    EXPECT_FALSE(fs::exists(file.staging_path));
    EXPECT_FALSE(commit_output_file(file));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(entries(), 0);
}

// Once committed the stream stays: a late drop neither removes nor replaces it.
TEST_F(OutputAbandon, ADropAfterTheCommitKeepsTheStream) {
    const std::string out = (dir_ / "done.m2v").string();
    OutputFile file;
    ASSERT_FALSE(create_output_file(file, out));
    write_stream(file);
    ASSERT_TRUE(commit_output_file(file));
    const auto size = fs::file_size(out);
    EXPECT_FALSE(discard_output_file(file));
    EXPECT_TRUE(discard_unfinished_output(file).finished);
    EXPECT_EQ(fs::file_size(out), size);
    EXPECT_EQ(entries(), 1);
}

}  // namespace
}  // namespace vomex
