#include "config/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vomex {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class LogFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vomex_log_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string read_all(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write_all(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path dir_;
};

const std::string kRule(50, '=');

TEST_F(LogFileTest, NewFileIsCreatedEmptyAndTakesWrites) {
    const fs::path path = dir_ / "job.log";
    LogFile log;
    ASSERT_TRUE(open_log_file(log, path.string()));
    EXPECT_TRUE(is_open(log));
    EXPECT_EQ(read_all(path), "");
    write_log_text(log, "first line\n");
    close_log_file(log);
    EXPECT_FALSE(is_open(log));
    EXPECT_EQ(read_all(path), "first line\n");
}

TEST_F(LogFileTest, ExistingFileKeepsItsTextAndGetsTheSeparator) {
    const fs::path path = dir_ / "shared.log";
    write_all(path, "earlier job\n");
    LogFile log;
    ASSERT_TRUE(open_log_file(log, path.string()));
    write_log_text(log, "\nnext job\n");
    close_log_file(log);
    EXPECT_EQ(read_all(path), "earlier job\n\n\n" + kRule + "\n" + kRule + "\n\nnext job\n");
}

TEST_F(LogFileTest, SecondJobOnTheSameNameAppends) {
    const fs::path path = dir_ / "runs.log";
    for (const char* job : {"one\n", "two\n"}) {
        LogFile log;
        ASSERT_TRUE(open_log_file(log, path.string()));
        write_log_text(log, job);
        close_log_file(log);
    }
    EXPECT_EQ(read_all(path), "one\n\n\n" + kRule + "\n" + kRule + "\ntwo\n");
}

TEST_F(LogFileTest, NameKeepsItsCase) {
    write_all(dir_ / "job.log", "other file\n");
    const fs::path path = dir_ / "Job.LOG";
    LogFile log;
    ASSERT_TRUE(open_log_file(log, path.string()));
    write_log_text(log, "x\n");
    close_log_file(log);
    EXPECT_EQ(read_all(path), "x\n");
    EXPECT_EQ(read_all(dir_ / "job.log"), "other file\n");
}

TEST_F(LogFileTest, UnopenablePathsAreFailures) {
    const fs::path paths[] = {dir_, dir_ / "missing" / "job.log", ""};
    for (const fs::path& path : paths) {
        LogFile log;
        EXPECT_FALSE(open_log_file(log, path.string())) << path;
        EXPECT_FALSE(is_open(log)) << path;
    }
}

TEST(LogFileFullDisk, SeparatorThatCannotBeWrittenFailsTheOpen) {
    // /dev/full exists, so it is appended to, and every write fails with ENOSPC.
    LogFile log;
    EXPECT_FALSE(open_log_file(log, "/dev/full"));
    EXPECT_FALSE(is_open(log));
}

TEST(LogFileFullDisk, FailedWriteThrowsAWriteFailureNamingTheLog) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    LogFile log{FileHandle(fd), "/dev/full"};
    try {
        write_log_text(log, "line\n");
        FAIL() << "write to a full device did not throw";
    } catch (const EncodeError& error) {
        EXPECT_NE(std::string(error.what()).find("log file /dev/full"), std::string::npos)
            << error.what();
    }
}

TEST(LogFileClosed, WritesAndCloseOnAClosedLogDoNothing) {
    LogFile log;
    EXPECT_NO_THROW(write_log_text(log, "dropped\n"));
    EXPECT_NO_THROW(close_log_file(log));
}

}  // namespace
}  // namespace vomex
