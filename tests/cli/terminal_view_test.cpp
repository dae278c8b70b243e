// The program on a real terminal (a detached tmux pane): the layout and its
// advancing counts, suspend and resume, the preview's colours, the quit
// question, the completion countdown and the terminal given back afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "clip_generator.h"
#include "run_program.h"
#include "support/reference_decoders.h"
#include "tmux_session.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TmuxSession;

// The "frames" figure of the statistics frame; -1 when it is not on screen.
int frames_on(const std::string& screen) {
    static const std::regex kFrames("frames +([0-9]+) ");
    std::smatch match;
    return std::regex_search(screen, match, kFrames) ? std::stoi(match[1]) : -1;
}

// A long 720 x 576 clip of black frames that takes almost no disk: only the
// frame headers are written, the pictures are holes.
void write_sparse_clip(const std::string& path, int frames) {
    const std::string header = "YUV4MPEG2 W720 H576 F25:1 Ip A1:1 C420jpeg\n";
    const std::streamoff frame_bytes = 6 + 720 * 576 * 3 / 2;
    std::ofstream out(path, std::ios::binary);
    out << header;
    for (int i = 0; i < frames; ++i) {
        out.seekp(static_cast<std::streamoff>(header.size()) + i * frame_bytes);
        out << "FRAME\n";
    }
    out.close();
    fs::resize_file(path, header.size() + static_cast<std::uintmax_t>(frames) * frame_bytes);
}

class TerminalView : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::tmux_available()) GTEST_SKIP() << "tmux is not installed";
        char name[] = "/tmp/vomex_terminal_XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    // The pane runs the program with these arguments, then keeps the shell
    // (and so the terminal) alive; the exit status and the terminal modes
    // before and after go to files. The status file appears last, so once it
    // is there the modes after are written too (on a loaded machine the test
    // would otherwise read them while stty is still starting).
    std::string pane_command(const std::string& arguments) const {
        return "cd " + dir + " && stty -g > modes_before && env TERM=tmux-256color LANG=C.UTF-8 " +
               VOMEX_BINARY + " " + arguments + "; echo $? > status.tmp && stty -g > modes_after" +
               " && mv status.tmp status; sleep 600";
    }

    // The exit status once the program has ended; -1 after the deadline.
    int wait_for_exit(std::chrono::seconds deadline = std::chrono::seconds(60)) const {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!fs::exists(dir + "/status")) {
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::stoi(read_text(dir + "/status"));
    }

    // What the job itself has put in the folder. The statistics file and the
    // stream being made have no name, so there is nothing while it runs and
    // nothing after a quit.
    std::vector<std::string> job_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            // The clip, the pane's files and the harness's captured output.
            if (!name.ends_with(".y4m") && !name.starts_with("modes_") &&
                !name.starts_with("status") && name != ".stdout" && name != ".stderr") {
                names.push_back(name);
            }
        }
        return names;
    }

    // A short constant-quantizer job whose completion counts down `wait` seconds.
    void write_small_job(int wait) const {
        clipgen::ClipRecipe clip;
        clip.width = 64;
        clip.height = 64;
        clip.frames = 12;
        ASSERT_TRUE(clipgen::write_y4m(dir + "/in.y4m", clip));
        std::ofstream(dir + "/job.ini") << "*CQ 4\n*WAIT " << wait << "\n";
    }

    // Its stream decodes whole with both decoders.
    void expect_small_job_stream() const {
        const auto stream = testing::read_file_bytes(dir + "/out.m2v");
        const auto av = testing::decode_with_libavcodec(stream);
        const auto m2 = testing::decode_with_libmpeg2(stream);
        EXPECT_TRUE(av.ok) << av.error;
        EXPECT_TRUE(m2.ok) << m2.error;
        EXPECT_EQ(av.pictures.size(), 12u);
        EXPECT_EQ(m2.pictures.size(), 12u);
    }

    std::string dir;
};

TEST_F(TerminalView, SuspendPreviewAndQuitFromTheKeyboard) {
    // Pass 1 of 3000 frames takes seconds even on a fast machine; the job is
    // quit long before it ends.
    write_sparse_clip(dir + "/long.y4m", 3000);
    TmuxSession pane(dir, pane_command("-i long.y4m -o out.m2v -b 6000 -maxbitrate 9000"), 120, 40);

    // The layout, with frame counts that advance.
    ASSERT_TRUE(pane.wait_for_text("encoding statistics pass 1")) << pane.screen();
    for (const char* label : {"arguments passed", "encoder settings", "files", "max. bitrate",
                              "9000", "time left", "[s] suspend", "info"}) {
        EXPECT_NE(pane.screen().find(label), std::string::npos) << label;
    }
    ASSERT_TRUE(pane.wait_until([](const std::string& s) { return frames_on(s) > 0; }))
        << pane.screen();
    const int first = frames_on(pane.screen());
    ASSERT_TRUE(pane.wait_until([&](const std::string& s) { return frames_on(s) > first; }));

    // The preview draws coloured cells.
    pane.keys("p");
    EXPECT_TRUE(pane.wait_until(
        [](const std::string& s) {
            return s.find("[38;5;") != std::string::npos || s.find("[48;5;") != std::string::npos;
        },
        std::chrono::seconds(60), true))
        << pane.screen(true);

    // Suspended, the count stands still; resumed, it goes on.
    pane.keys("s");
    ASSERT_TRUE(pane.wait_for_text("[s] resume")) << pane.screen();
    // The picture being coded when the gate closed may still end its group.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int held = frames_on(pane.screen());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(frames_on(pane.screen()), held);
    pane.keys("s");
    ASSERT_TRUE(pane.wait_for_text("[s] suspend")) << pane.screen();
    EXPECT_TRUE(pane.wait_until([&](const std::string& s) { return frames_on(s) > held; }));

    // q asks; y quits with status 3, leaving nothing behind.
    EXPECT_EQ(job_files(), std::vector<std::string>{});
    pane.keys("q");
    ASSERT_TRUE(pane.wait_for_text("encoding in progress, quit anyway ?")) << pane.screen();
    pane.keys("y");
    EXPECT_EQ(wait_for_exit(), 3) << pane.screen();
    EXPECT_EQ(job_files(), std::vector<std::string>{});

    // The terminal is given back as it was.
    EXPECT_EQ(read_text(dir + "/modes_after"), read_text(dir + "/modes_before"));
    EXPECT_EQ(pane.format("#{alternate_on}"), "0");
    EXPECT_EQ(pane.format("#{cursor_flag}"), "1");
}

TEST_F(TerminalView, CompletionCountsDownOnTheStatusLine) {
    write_small_job(3);
    TmuxSession pane(dir, pane_command("-i in.y4m -o out.m2v -ini job.ini"), 120, 40);
    for (const char* line :
         {" (3) encoding finished...", " (2) encoding finished...", " (1) encoding finished..."}) {
        EXPECT_TRUE(pane.wait_for_text(line)) << line << "\n" << pane.screen();
    }
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(read_text(dir + "/modes_after"), read_text(dir + "/modes_before"));
    expect_small_job_stream();
}

// The width of the preview frame's top border on screen; 0 when it is not there.
int preview_frame_width(const std::string& screen) {
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find("\u250c\u2500 preview");
        if (at == std::string::npos) continue;
        const std::size_t end = line.find("\u2510", at);
        if (end == std::string::npos) return 0;
        // Box-drawing characters are three bytes each in UTF-8.
        int cells = 0;
        for (std::size_t i = at; i <= end; ++i) {
            if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++cells;
        }
        return cells;
    }
    return 0;
}

struct TerminalSize {
    int columns;
    int lines;
};

// Every pane, every label whole, the setup's warning and the job's state; the
// preview grows with the terminal; a small terminal shows its figures at once.
TEST_F(TerminalView, LayoutAtEverySizeShowsEveryPaneWhole) {
    write_sparse_clip(dir + "/long.y4m", 3000);
    int last_preview_width = 0;
    for (const TerminalSize size : {TerminalSize{80, 24}, {100, 30}, {160, 50}}) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.lines));
        fs::remove(dir + "/status");
        TmuxSession pane(dir,
                         pane_command("-i long.y4m -o out.m2v -b 6000 -maxbitrate 9000 "
                                      "-aspectratio 5:4"),
                         size.columns, size.lines);
        const bool compact = size.columns < 100;
        ASSERT_TRUE(pane.wait_for_text("pass 1 of 2")) << pane.screen();
        ASSERT_TRUE(pane.wait_until([](const std::string& s) { return frames_on(s) > 0; }) ||
                    compact)
            << pane.screen();
        const std::string screen = pane.screen();
        // The warning and the state, whatever the size.
        EXPECT_NE(screen.find("warning: -aspectratio 5:4 is not 1:1, 4:3, 16:9 or"),
                  std::string::npos)
            << screen;
        if (compact) {
            // Figures, never blanks: counts, speed and time left from the start.
            EXPECT_TRUE(std::regex_search(
                screen, std::regex("frames [0-9]+ of 3000, [0-9]+ fps, job time left "
                                   "[ 0-9]:[0-9]{2}:[0-9]{2}")))
                << screen;
            EXPECT_NE(screen.find("bitrate kbit/s:"), std::string::npos) << screen;
        } else {
            for (const char* label :
                 {"arguments passed", "files", "encoder settings", "encoding statistics pass 1",
                  "preview [p] off", "kbit/s", "type", "job left", "state: pass 1 of 2",
                  "progressive)", "keys: s suspend/resume", "[s] suspend", "info"}) {
                EXPECT_NE(screen.find(label), std::string::npos) << label << "\n" << screen;
            }
            // The keys line wraps rather than being cut.
            EXPECT_NE(screen.find("1-5 zoom"), std::string::npos) << screen;
            const int preview_width = preview_frame_width(screen);
            EXPECT_GT(preview_width, last_preview_width) << screen;
            EXPECT_EQ(preview_width, size.columns - 22 - (38 + (size.columns - 100) / 3));
            last_preview_width = preview_width;
        }
        pane.keys("q");
        ASSERT_TRUE(pane.wait_for_text("encoding in progress, quit anyway ?")) << pane.screen();
        pane.keys("y");
        EXPECT_EQ(wait_for_exit(), 3) << pane.screen();
        // The warning stays on the terminal after the view.
        EXPECT_NE(pane.screen().find(" warning, -aspectratio 5:4"), std::string::npos)
            << pane.screen();
    }
}

// Both countdowns say that a key closes them, and one does, long before the
// countdown would have ended; the program ends with the job's own status.
TEST_F(TerminalView, CountdownsCloseOnAnyKey) {
    write_small_job(60);
    {
        TmuxSession pane(dir, pane_command("-i in.y4m -o out.m2v -ini job.ini"), 100, 30);
        ASSERT_TRUE(pane.wait_for_text("encoding finished...")) << pane.screen();
        EXPECT_NE(pane.screen().find("any key to close"), std::string::npos) << pane.screen();
        pane.keys("x");
        EXPECT_EQ(wait_for_exit(std::chrono::seconds(20)), 0) << pane.screen();
        // The summary stays after the view has closed.
        EXPECT_NE(pane.screen().find("summary: 12 frames"), std::string::npos) << pane.screen();
        expect_small_job_stream();
    }
    fs::remove(dir + "/status");
    {
        TmuxSession pane(dir, pane_command("-i missing.y4m -o out.m2v -ini job.ini"), 80, 24);
        ASSERT_TRUE(pane.wait_for_text("ERROR, can't find input file")) << pane.screen();
        EXPECT_NE(pane.screen().find("any key to close"), std::string::npos) << pane.screen();
        pane.keys(" ");
        EXPECT_EQ(wait_for_exit(std::chrono::seconds(5)), 1) << pane.screen();
    }
}

}  // namespace
}  // namespace vomex
