// The progress blocks and the summary line, and a progress output that
// cannot be written.
#include "passes/progress_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "io/encode_error.h"

namespace vomex {
namespace {

TEST(ProgressOutput, BlockHasEveryKeyAndItsState) {
    EXPECT_EQ(progress_block_text({125, 2, 83.456, 5023, 1'234'567, 12.345, 7, false}),
              "frame=125\npass=2\nfps=83.46\nbitrate_kbps=5023\nout_bytes=1234567\n"
              "elapsed_s=12.35\neta_s=7\nstate=continue\n");
    // Pass 1 of two passes knows no bitrate of the stream.
    EXPECT_EQ(progress_block_text({10, 1, 0.0, -1, 0, 0.5, 30, true}),
              "frame=10\npass=1\nfps=0.00\nbitrate_kbps=N/A\nout_bytes=0\nelapsed_s=0.50\n"
              "eta_s=30\nstate=end\n");
}

TEST(ProgressOutput, SummaryLine) {
    EXPECT_EQ(summary_line({250, 10.0, 5012, 6230, 6'265'012, 3.24, 77.16}),
              "summary: 250 frames, running time 0:00:10.00, average 5012 kbit/s, peak 6230 "
              "kbit/s, 6265012 bytes, wall time 0:00:03.2, 77.2 fps");
    EXPECT_EQ(summary_line({90000, 3754.5, 1, 2, 3, 4000.0, 22.5}),
              "summary: 90000 frames, running time 1:02:34.50, average 1 kbit/s, peak 2 kbit/s, "
              "3 bytes, wall time 1:06:40.0, 22.5 fps");
}

TEST(ProgressOutput, AFullDiskStopsTheJobWithTheFilesName) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    try {
        write_progress_block(fd, "prog.txt", ProgressBlock{});
        ADD_FAILURE() << "no write failure";
    } catch (const EncodeError& error) {
        EXPECT_EQ(error.kind(), EncodeErrorKind::write_failed);
        EXPECT_NE(std::string(error.what()).find("can't write progress file prog.txt"),
                  std::string::npos)
            << error.what();
    }
    ::close(fd);
    EXPECT_NO_THROW(write_progress_block(-1, "none", ProgressBlock{}));
}

}  // namespace
}  // namespace vomex
