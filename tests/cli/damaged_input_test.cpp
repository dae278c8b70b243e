// Read errors are never success: input that is damaged, cut short or holds no
// frame ends with a line saying so and a failure status, from a file and from
// standard input alike; a stream that is written decodes with both decoders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "clip_generator.h"
#include "run_program.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;
using testing::run_program;

// The cases depend on this count: the damage at frames 2 and 5 must fall inside the clip, and the
// range starting at frame 20 must lie past its end.
constexpr int kFrames = 10;
// With 4:2:0 planes of 64x48 this is 6 + 4608 = 4614 bytes, so frame n, counted from 0, starts at
// header + n * 4614.
constexpr std::size_t kFrameBytes = 6 + 64 * 48 * 3 / 2;  // "FRAME\n" and the planes

// One row of the table: how the clip is spoiled, which way it reaches the program, and what the
// program must then report and leave behind.
struct DamagedCase {
    const char* name;
    // The clip's bytes after the damage.
    std::function<std::string(const std::string& clip, std::size_t header)> damage;
    // Chooses between "-" and the file name after -i; the bytes are the same either way.
    bool from_stdin;
    std::vector<std::string> extra;
    int exit_code;
    const char* last_line;  // the end of standard error
    int pictures;           // in the stream written, -1 when none may be written
};

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DamagedInput, EndsWithItsLastLineAndStatus) {
    // Overwrites the F of the third FRAME marker and keeps the length, so every later frame still
    // sits at its expected offset.
    auto marker_of_frame_2 = [](const std::string& clip, std::size_t header) {
        std::string bytes = clip;
        bytes[header + 2 * kFrameBytes] = 'X';
        return bytes;
    };
    // Keeps frames 0 to 4 whole and 100 bytes of frame 5: its 6-byte marker and 94 bytes of
    // planes, the 94 of 4608 that the file case expects in its message.
    auto cut_in_frame_5 = [](const std::string& clip, std::size_t header) {
        return clip.substr(0, header + 5 * kFrameBytes + 100);
    };
    auto header_only = [](const std::string& clip, std::size_t header) {
        return clip.substr(0, header);
    };
    auto whole = [](const std::string& clip, std::size_t) { return clip; };
    // The same damage ends differently by route. A bad marker in a file still gives all 10
    // pictures, while standard input stops after frames 0 and 1. A cut file is refused with status
    // 1 and no stream, while the cut standard input keeps its 5 whole frames. Status 6 alone does
    // not promise a stream: the range case returns it with none.
    const DamagedCase cases[] = {
        {"file: damaged marker",
         marker_of_frame_2,
         false,
         {},
         6,
         "ERROR, 1 frame of the input could not be read, the first is frame 2 (no FRAME header): "
         "the stream holds other pictures in their place\n",
         kFrames},
        {"stdin: damaged marker",
         marker_of_frame_2,
         true,
         {},
         6,
         "ERROR, the input is damaged at frame 2 (no FRAME header): the stream ends with the "
         "frame before it\n",
         2},
        {"stdin: cut inside a frame",
         cut_in_frame_5,
         true,
         {},
         6,
         "ERROR, the input is damaged at frame 5 (input ends inside it): the stream ends with "
         "the frame before it\n",
         5},
        {"file: cut inside a frame",
         cut_in_frame_5,
         false,
         {},
         1,
         "ERROR, YUV4MPEG2 input ends inside a frame: frame 5: 94 of 4608 bytes\n",
         -1},
        {"stdin: header only",
         header_only,
         true,
         {},
         1,
         "ERROR, YUV4MPEG2 input holds no frames: no frame after the header\n",
         -1},
        {"file: header only",
         header_only,
         false,
         {},
         1,
         "ERROR, YUV4MPEG2 input holds no frames: no frame after the header\n",
         -1},
        {"stdin: ends before the range",
         whole,
         true,
         {"-frames", "20", "30"},
         6,
         "ERROR, no frames to encode: input ended after 10 frames\n",
         -1},
        {"stdin: whole", whole, true, {}, 0, "encoding finished...\n", kFrames},
    };
    // Width and height must stay in step with the 64 * 48 in kFrameBytes, or the damage lands at
    // the wrong offsets.
    clipgen::ClipRecipe clip;
    clip.width = 64;
    clip.height = 48;
    clip.frames = kFrames;
    const std::string header = clipgen::y4m_header(clip);
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps a stream written by an earlier row from being taken for
        // this one's output.
        char name[] = "/tmp/vomex_damaged_XXXXXX";
        const std::string dir = mkdtemp(name);
        ASSERT_TRUE(clipgen::write_y4m(dir + "/clip.y4m", clip));
        const std::string bytes = c.damage(read_all(dir + "/clip.y4m"), header.size());
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the program starts.
        std::ofstream(dir + "/in.y4m", std::ios::binary) << bytes;
        std::ofstream(dir + "/cq.ini") << "*CQ 4\n";
        std::vector<std::string> args = {
            "-i", c.from_stdin ? "-" : "in.y4m", "-o", "out.m2v", "-ini", "cq.ini"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto run = run_program(VOMEX_BINARY, args, dir, dir + "/in.y4m");
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        // Only the end of standard error is compared, final newline included, so other output may
        // come before it but nothing after.
        EXPECT_TRUE(run.err.ends_with(c.last_line)) << run.err;
        if (c.pictures < 0) {
            EXPECT_FALSE(fs::exists(dir + "/out.m2v"));
        } else {
            const auto stream = testing::read_file_bytes(dir + "/out.m2v");
            const auto av = testing::decode_with_libavcodec(stream);
            const auto m2 = testing::decode_with_libmpeg2(stream);
            EXPECT_TRUE(av.ok) << av.error;
            EXPECT_TRUE(m2.ok) << m2.error;
            // Checked for both decoders, as a stream that ends early can still decode without an
            // error.
            EXPECT_EQ(av.pictures.size(), static_cast<std::size_t>(c.pictures));
            EXPECT_EQ(m2.pictures.size(), static_cast<std::size_t>(c.pictures));
        }
        fs::remove_all(dir);
    }
}

}  // namespace
}  // namespace vomex
