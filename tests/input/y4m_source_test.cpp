/*
 * Runs Y4mSource against clips from an independent generator and against hand-built bytes, through
 * regular files, pipes and a FIFO. The usual path is to write a clip, open it, read frames by
 * number into Planes and compare them with the same frame generated afresh. Regular files are
 * expected to allow reading in any order and to know their frame count. Streams only move forward,
 * do not know their length, and tell a clean end apart from a cut-off frame. The last test covers
 * how a quit signal ends an open that is waiting.
 */
#include "input/y4m_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "clip_generator.h"
#include "input/quit_signal.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;
using clipgen::ClipRecipe;

// Destination planes sized for one frame of the clip.
struct Planes {
    // Luma takes width x height bytes and each chroma plane a quarter of that, so 64x48 gives
    // 3072, 768 and 768. The initialisers of u and v use y.size(), so y must stay declared first.
    // The 0xEE fill makes samples that were never written likely to show up as a mismatch.
    explicit Planes(const ClipRecipe& clip_recipe)
        : y(static_cast<std::size_t>(clip_recipe.width) * clip_recipe.height, 0xEE),
          u(y.size() / 4, 0xEE),
          v(y.size() / 4, 0xEE) {}
    // Only bare pointers are passed, without sizes, so the open source must have the same picture
    // size as the recipe these planes were built from.
    int read(FrameSource& source, int n) {
        return source.get_frame(n, y.data(), u.data(), v.data());
    }
    std::vector<std::uint8_t> y, u, v;
};

// The frame must match what the independent generator made for that index.
void expect_frame(const Planes& p, const ClipRecipe& clip_recipe, int n) {
    // The expected frame is computed again from the recipe, not read from the file, so pass the
    // same recipe that the clip was written with.
    const clipgen::Frame want = clipgen::make_frame(clip_recipe, n);
    EXPECT_EQ(p.y, want.y) << "Y of frame " << n;
    EXPECT_EQ(p.u, want.u) << "U of frame " << n;
    EXPECT_EQ(p.v, want.v) << "V of frame " << n;
}

// Both sides are multiples of 16, so the size checks on open let the clip through. One frame holds
// 64 * 48 * 3 / 2 = 4608 bytes of samples, or 4614 with a plain FRAME line, and several tests
// below count on these numbers.
ClipRecipe small_clip(int frames) {
    ClipRecipe clip_recipe;
    clip_recipe.width = 64;
    clip_recipe.height = 48;
    clip_recipe.frames = frames;
    clip_recipe.pattern = clipgen::Pattern::noise;
    return clip_recipe;
}

// Gives each test its own temporary directory, so fixed file names cannot clash between tests or
// parallel runs.
class Y4mFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vomex_y4m_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Calls that keep the default name write to the same path. The truncation test uses this to
    // restore its file after each cut.
    std::string clip(const ClipRecipe& clip_recipe, const char* name = "clip.y4m") {
        const std::string path = (dir_ / name).string();
        // This has to be EXPECT, since ASSERT macros can only be used in functions that return
        // void.
        EXPECT_TRUE(clipgen::write_y4m(path, clip_recipe));
        return path;
    }
    std::string raw(const std::string& bytes, const char* name = "raw.y4m") {
        const std::string path = (dir_ / name).string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the caller opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path dir_;
};

TEST_F(Y4mFile, ReportsHeaderValuesAndCountsFramesFromTheFileSize) {
    struct Case {
        int width, height, num, den, frames;
        char interlace;
        SourceInterlace reported;
    };
    constexpr Case cases[] = {
        {64, 48, 25, 1, 1, 'p', SourceInterlace::progressive},
        {352, 288, 30000, 1001, 3, 't', SourceInterlace::top_field_first},
        {720, 576, 25, 1, 2, 'b', SourceInterlace::bottom_field_first},
    };
    for (const Case& c : cases) {
        ClipRecipe clip_recipe = small_clip(c.frames);
        clip_recipe.width = c.width;
        clip_recipe.height = c.height;
        clip_recipe.rate_num = c.num;
        clip_recipe.rate_den = c.den;
        clip_recipe.interlace = c.interlace;
        Y4mSource source;
        // load() is called ahead of open() only in this test; the others go straight to open().
        ASSERT_EQ(source.load(), kStatusOk);
        ASSERT_EQ(source.open(clip(clip_recipe)), kStatusOk) << source.error_text();
        const SourceInfo& info = source.info();
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.frame_rate_num, c.num);
        EXPECT_EQ(info.frame_rate_den, c.den);
        EXPECT_EQ(info.source_frame_count, c.frames);
        EXPECT_TRUE(info.frame_count_known);
        EXPECT_EQ(info.interlace, c.reported);
        EXPECT_TRUE(source.can_seek());
        // The file layout itself: header, then frames of "FRAME\n" and the planes.
        const auto expected_size = clipgen::y4m_header(clip_recipe).size() +
                                   static_cast<std::size_t>(c.frames) *
                                       (6 + static_cast<std::size_t>(c.width) * c.height * 3 / 2);
        // The clip is written again with the same recipe before it is measured. For 64x48 and one
        // frame the size is the header line plus 6 + 4608 bytes.
        EXPECT_EQ(fs::file_size(clip(clip_recipe)), expected_size);
    }
}

TEST_F(Y4mFile, ReadsFramesByNumberInAnyOrderAndTwice) {
    const ClipRecipe clip_recipe = small_clip(5);
    Y4mSource source;
    ASSERT_EQ(source.open(clip(clip_recipe)), kStatusOk);
    Planes p(clip_recipe);
    // The order covers a jump forward, jumps back, a later return to frame 3 and an immediate
    // repeat of frame 1, so a source that only moves forward would fail.
    for (const int n : {3, 0, 4, 3, 1, 1}) {
        ASSERT_EQ(p.read(source, n), kStatusOk) << n;
        expect_frame(p, clip_recipe, n);
    }
}

TEST_F(Y4mFile, FrameOutsideTheFileIsReported) {
    const ClipRecipe clip_recipe = small_clip(2);
    Y4mSource source;
    Planes p(clip_recipe);
    EXPECT_EQ(p.read(source, 0), kStatusY4mFrameUnavailable);  // nothing open yet
    ASSERT_EQ(source.open(clip(clip_recipe)), kStatusOk);
    // Two frames have the numbers 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(p.read(source, 2), kStatusY4mFrameUnavailable);
    EXPECT_EQ(p.read(source, -1), kStatusY4mFrameUnavailable);
    EXPECT_FALSE(source.error_text().empty());
    // A refused number must not spoil the source: a valid frame is still readable afterwards.
    EXPECT_EQ(p.read(source, 1), kStatusOk);
}

// Frame headers may carry parameters; the frames are then found by walking the file.
TEST_F(Y4mFile, FrameHeadersWithParameters) {
    const ClipRecipe clip_recipe = small_clip(3);
    std::string bytes = "YUV4MPEG2 W64 H48 F25:1 C420mpeg2\n";
    // The three lines are 9, 6 and 17 bytes long, so frames do not lie at a constant distance.
    // Frame 0 takes 9 + 4608 = 4617 bytes, and a fixed step of 4614 would look for frame 1 three
    // bytes too early.
    const char* heads[] = {"FRAME Ip\n", "FRAME\n", "FRAME Ib XNOTE=1\n"};
    for (int n = 0; n < 3; ++n) {
        const clipgen::Frame f = clipgen::make_frame(clip_recipe, n);
        bytes += heads[n];
        for (const auto* plane : {&f.y, &f.u, &f.v}) bytes.append(plane->begin(), plane->end());
    }
    Y4mSource source;
    ASSERT_EQ(source.open(raw(bytes)), kStatusOk) << source.error_text();
    EXPECT_EQ(source.info().source_frame_count, 3);
    Planes p(clip_recipe);
    // Starting with the last frame shows that its position is known without reading the earlier
    // ones first.
    for (const int n : {2, 0, 1}) {
        ASSERT_EQ(p.read(source, n), kStatusOk);
        expect_frame(p, clip_recipe, n);
    }
}

TEST_F(Y4mFile, TruncatedLastFrameIsAClearError) {
    const ClipRecipe clip_recipe = small_clip(3);
    const std::string path = clip(clip_recipe);
    // The cuts remove one byte, part of the samples, and 4611 bytes. The last leaves just "FRA" of
    // the third frame, so even a broken marker line must count as truncation. Frames are numbered
    // from 0, hence "frame 2" in the message.
    for (const std::uintmax_t cut : {1, 1000, 64 * 48 * 3 / 2 + 3}) {
        fs::resize_file(path, fs::file_size(path) - cut);
        Y4mSource source;
        EXPECT_EQ(source.open(path), kStatusY4mTruncated) << cut;
        EXPECT_NE(source.error_text().find("frame 2"), std::string_view::npos)
            << source.error_text();
        clip(clip_recipe);  // restore for the next cut
    }
}

TEST_F(Y4mFile, OpenFailuresHaveTheirOwnCodes) {
    const ClipRecipe clip_recipe = small_clip(1);
    const std::string good = clip(clip_recipe);
    struct Case {
        std::string path;
        int status;
    };
    // Each row breaks one thing. The unended header is valid except for its missing newline. FRAMX
    // plus its newline has the same six bytes as a real marker and is followed by a full frame, so
    // the file size looks right and only the marker's text gives it away.
    const Case cases[] = {
        {(dir_ / "missing.y4m").string(), kStatusY4mCantOpen},
        {dir_.string(), kStatusY4mCantOpen},  // a directory cannot be read
        {raw("", "empty.y4m"), kStatusY4mBadHeader},
        {raw("YUV4MPEG2 W64 H48 F25:1", "unended.y4m"), kStatusY4mBadHeader},
        {raw(std::string(5000, 'Y'), "long.y4m"), kStatusY4mBadHeader},
        {raw("RIFF....AVI LIST\n", "avi.y4m"), kStatusY4mBadHeader},
        {raw("YUV4MPEG2 W64 H48 C420\n", "norate.y4m"), kStatusY4mBadHeader},
        {raw("YUV4MPEG2 W64 H48 F25:1 C422\n", "c422.y4m"), kStatusY4mColorSpace},
        {raw("YUV4MPEG2 W64 H48 F25:1 C420p10\n", "p10.y4m"), kStatusY4mColorSpace},
        {raw("YUV4MPEG2 W64 H48 F25:1\n", "noframes.y4m"), kStatusY4mNoFrames},
        {raw("YUV4MPEG2 W64 H48 F25:1\nFRAMX\n" + std::string(64 * 48 * 3 / 2, 'a'),
             "badframe.y4m"),
         kStatusY4mBadFrameHeader},
    };
    for (const Case& c : cases) {
        Y4mSource source;
        EXPECT_EQ(source.open(c.path), c.status) << c.path;
        EXPECT_FALSE(source.error_text().empty()) << c.path;
        Planes p(clip_recipe);
        // After a failed open there must be nothing to read, whether the failure came from the
        // path, the header or the first frame.
        EXPECT_EQ(p.read(source, 0), kStatusY4mFrameUnavailable) << c.path;
        // The same object still opens a good file afterwards.
        ASSERT_EQ(source.open(good), kStatusOk);
        ASSERT_EQ(p.read(source, 0), kStatusOk);
    }
}

TEST_F(Y4mFile, PictureSizeChecksOnOpen) {
    struct Case {
        int width, height, status;
    };
    // The size limit is expected to win over the multiple-of-16 rule: 722 breaks both and must
    // report too large. 736 = 46 * 16 and 592 = 37 * 16 break the limit alone, while 714 and 570
    // are within it but not multiples of 16.
    constexpr Case cases[] = {
        {722, 576, kStatusWidthTooLarge},
        {712 + 2, 576, kStatusWidthNotMultipleOf16},
        {720, 570, kStatusHeightNotMultipleOf16},
        {736, 576, kStatusWidthTooLarge},
        {720, 578, kStatusHeightTooLarge},
        {720, 592, kStatusHeightTooLarge},
        {704, 480, kStatusOk},
        {352, 288, kStatusOk},
    };
    for (const Case& c : cases) {
        ClipRecipe clip_recipe = small_clip(1);
        clip_recipe.width = c.width;
        clip_recipe.height = c.height;
        Y4mSource source;
        EXPECT_EQ(source.open(clip(clip_recipe)), c.status) << c.width << "x" << c.height;
        // The size must be filled in even when open() refuses the picture, so a caller can still
        // report it.
        EXPECT_EQ(source.info().width, c.width);
        EXPECT_EQ(source.info().height, c.height);
    }
}

// Standard input: written through a pipe by another thread, read once, in order.
class Y4mStream : public ::testing::Test {
  protected:
    // Writing happens on a thread because a pipe holds a limited amount, and a write from the
    // test's own thread could block before anything reads. The lambda copies the bytes, so the
    // caller's string need not outlive the call. The thread also closes its end, which is what
    // lets the reader see the end of the stream.
    void feed(const std::string& bytes) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        read_fd_ = fds[0];
        writer_ = std::thread([fd = fds[1], bytes] {
            // A reader that stops early must fail the write, not kill the test run.
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            // The mask applies to this thread alone. With SIGPIPE blocked, a write to a closed
            // pipe returns -1 and the loop ends.
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            std::size_t done = 0;
            while (done < bytes.size()) {
                // write() may accept fewer bytes than asked, so the loop carries on from the count
                // already done.
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;  // reader closed early
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
    }
    // Closes the reading end (a writer still blocked then fails) and waits for the writer.
    void finish() {
        if (read_fd_ >= 0) ::close(read_fd_);
        // Resetting the descriptor and checking joinable() allow a second call, which happens when
        // a test calls finish() itself and TearDown() follows.
        read_fd_ = -1;
        if (writer_.joinable()) writer_.join();
    }
    void TearDown() override { finish(); }
    static std::string clip_bytes(const ClipRecipe& clip_recipe) {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* out = ::open_memstream(&buffer, &size);
        EXPECT_TRUE(clipgen::write_y4m(out, clip_recipe));
        // The buffer and size from open_memstream are reliable only after a flush or close, so the
        // stream is closed before they are read. The buffer belongs to the caller and is released
        // with free().
        std::fclose(out);
        std::string bytes(buffer, size);
        std::free(buffer);
        return bytes;
    }

    int read_fd_ = -1;
    std::thread writer_;
};

TEST_F(Y4mStream, ReadsForwardSkipsAndReportsTheEnd) {
    ClipRecipe clip_recipe = small_clip(5);
    clip_recipe.rate_num = 24000;
    clip_recipe.rate_den = 1001;
    feed(clip_bytes(clip_recipe));
    Y4mSource source(read_fd_);
    ASSERT_EQ(source.open(kStdinName), kStatusOk) << source.error_text();
    EXPECT_FALSE(source.can_seek());
    // The count of 0 means unknown for a stream, so it must be read together with
    // frame_count_known and not taken as an empty clip.
    EXPECT_FALSE(source.info().frame_count_known);
    EXPECT_EQ(source.info().source_frame_count, 0);
    EXPECT_EQ(source.info().frame_rate_num, 24000);
    EXPECT_EQ(source.info().frame_rate_den, 1001);
    Planes p(clip_recipe);
    ASSERT_EQ(p.read(source, 0), kStatusOk);
    expect_frame(p, clip_recipe, 0);
    ASSERT_EQ(p.read(source, 2), kStatusOk);  // frame 1 is passed over
    expect_frame(p, clip_recipe, 2);
    EXPECT_EQ(p.read(source, 2), kStatusY4mFrameUnavailable);  // a stream cannot go back
    // The refused request for frame 2 must not use up any input, or frame 3 would no longer be
    // next.
    ASSERT_EQ(p.read(source, 3), kStatusOk);
    expect_frame(p, clip_recipe, 3);
    ASSERT_EQ(p.read(source, 4), kStatusOk);
    expect_frame(p, clip_recipe, 4);
    // A clean end between frames is told apart from every loss.
    EXPECT_EQ(p.read(source, 5), kStatusEndOfInput);
    EXPECT_NE(source.error_text().find("ended after 5 frames"), std::string_view::npos)
        << source.error_text();
    // Asking again, further on, gives the same end status.
    EXPECT_EQ(p.read(source, 6), kStatusEndOfInput);
}

TEST_F(Y4mStream, FrameCutOffByTheEndOfTheStream) {
    const ClipRecipe clip_recipe = small_clip(2);
    std::string bytes = clip_bytes(clip_recipe);
    // The missing 100 bytes all come from the 768-byte V plane of the last frame. Its marker, Y
    // and U are complete, so the loss shows only near the end of the read.
    bytes.resize(bytes.size() - 100);
    feed(bytes);
    Y4mSource source(read_fd_);
    ASSERT_EQ(source.open("-"), kStatusOk);
    Planes p(clip_recipe);
    ASSERT_EQ(p.read(source, 0), kStatusOk);
    expect_frame(p, clip_recipe, 0);
    EXPECT_EQ(p.read(source, 1), kStatusY4mTruncated);
    EXPECT_EQ(p.read(source, 2), kStatusY4mTruncated);  // stays failed: frame bounds are lost
}

TEST_F(Y4mStream, BadStreamHeadersAreRefused) {
    // frame_status counts only for rows that open successfully; the others leave it at 0.
    struct Case {
        std::string bytes;
        int open_status;
        int frame_status;
    };
    // These are the 4608 sample bytes of one 64x48 frame. Dropping ten of them in a row below
    // makes the first frame incomplete.
    const std::string frame(64 * 48 * 3 / 2, 'x');
    // The first frame is read at open: a stream without one, or with a
    // damaged one, is refused before anything is encoded.
    const Case cases[] = {
        {"", kStatusY4mBadHeader, 0},
        {"YUV4MPEG2 W64 H48 F25:1 C444\n", kStatusY4mColorSpace, 0},
        {"YUV4MPEG2 W64 H48 F25:1\nFRAME", kStatusY4mTruncated, 0},
        {"YUV4MPEG2 W64 H48 F25:1\nFRAME\n" + frame.substr(10), kStatusY4mTruncated, 0},
        {"YUV4MPEG2 W64 H48 F25:1\nFRAMEX\n" + frame, kStatusY4mBadFrameHeader, 0},
        {"YUV4MPEG2 W64 H48 F25:1\n", kStatusY4mNoFrames, 0},
        {"YUV4MPEG2 W64 H48 F25:1\nFRAME\n" + frame, kStatusOk, kStatusOk},
    };
    for (const Case& c : cases) {
        feed(c.bytes);
        Y4mSource source(read_fd_);
        EXPECT_EQ(source.open("-"), c.open_status) << c.bytes.substr(0, 40);
        if (c.open_status == kStatusOk) {
            Planes p(small_clip(1));
            // Although open() has already taken the first frame from the pipe, it must still be
            // delivered as frame 0.
            EXPECT_EQ(p.read(source, 0), c.frame_status) << c.bytes.substr(0, 40);
        }
        // This must run before the next feed(): assigning a new thread to writer_ while the old
        // one is joinable would terminate the program, and the old descriptor would be lost.
        finish();
    }
}

// A FIFO without a writer and a stream that stalls inside its header give way
// to a quit: the open neither blocks in open(2) nor in a read. Data that does
// come is read as before, and once open the passes' reads ignore the quit.
TEST_F(Y4mFile, AQuitEndsAnOpenThatWaitsOnAFifo) {
    const std::string fifo = (dir_ / "fifo.y4m").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    QuitSignal quit;
    std::thread raiser([&] {
        // The pause gives open() time to start waiting, so the signal normally arrives while it is
        // blocked.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        quit.raise();
    });
    Y4mSource nobody;
    nobody.set_open_options({&quit, -1, {}});
    // EXPECT lets the test go on to the join after a failure. An ASSERT would return here and
    // destroy a joinable thread, which terminates the program.
    EXPECT_EQ(nobody.open(fifo), kStatusQuitRequested);  // no writer ever came
    raiser.join();

    // On Linux, opening a FIFO for reading and writing does not wait for the other side. A
    // write-only open would block, since the reader is opened later by this same thread.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string header = "YUV4MPEG2 W16 H16 F25:1 Ip C420jpeg\n";
    // Ten bytes are just "YUV4MPEG2 ", with no newline. The writer stays open, so the reader sees
    // neither a full header nor an end of file and would have to wait for more.
    ASSERT_EQ(::write(writer, header.data(), 10), 10);
    Y4mSource stalled;
    stalled.set_open_options({&quit, -1, {}});
    EXPECT_EQ(stalled.open(fifo), kStatusQuitRequested);  // raised already
    ::close(writer);

    const int writer2 = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer2, 0);
    // A 16x16 frame is 6 + 384 bytes, so the header and two frames come to 816 bytes. That fits
    // into the pipe's buffer, and one write can finish before anybody reads.
    const std::string frame = "FRAME\n" + std::string(16 * 16 * 3 / 2, '\x40');
    const std::string data = header + frame + frame;
    ASSERT_EQ(::write(writer2, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    // A fresh signal is needed, because quit is already raised and would end this open too.
    QuitSignal calm;
    Y4mSource fed;
    fed.set_open_options({&calm, -1, {}});
    ASSERT_EQ(fed.open(fifo), kStatusOk) << fed.error_text();
    EXPECT_FALSE(fed.can_seek());
    // Raised only after the open. Reading frame 1 next also has to pass over frame 0, and both
    // must work in spite of the signal.
    calm.raise();
    std::vector<std::uint8_t> y(256), u(64), v(64);
    EXPECT_EQ(fed.get_frame(1, y.data(), u.data(), v.data()), kStatusOk);
    EXPECT_EQ(y[0], 0x40);
    ::close(writer2);
}

}  // namespace
}  // namespace vomex
