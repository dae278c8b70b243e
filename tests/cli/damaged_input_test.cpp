// Read errors are never success: input that is damaged, cut short or holds no
// frame ends with a line saying so and a failure status, from a file and from
// standard input alike; a stream that is written decodes with both decoders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "clip_generator.h"
#include "run_program.h"
#include "support/media_damage.h"
#include "support/media_fixtures.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

namespace fs = std::filesystem;
using testing::run_program;

// Frames count from 0, so the clip holds frames 0 to 9. The table needs frame 5 to exist and the
// range 20 to 30 to lie past the end.
constexpr int kFrames = 10;
// Comes to 6 + 4608 = 4614 bytes. The 64 and 48 must stay equal to the width and height the test
// gives its clip, or the damage lands at the wrong offsets.
constexpr std::size_t kFrameBytes = 6 + 64 * 48 * 3 / 2;  // "FRAME\n" and the planes

// One row of the table: how the clip is damaged, by which route it reaches the encoder, and how
// the run must end. The damage function gets the header's length because frame offsets count from
// the end of the header.
struct DamagedCase {
    const char* name;
    // The clip's bytes after the damage.
    std::function<std::string(const std::string& clip, std::size_t header)> damage;
    bool from_stdin;
    std::vector<std::string> extra;
    // In the table 1 goes with input refused outright. 6 goes with input that failed later: a
    // stream may then exist, though the row whose range is never reached has 6 and no stream.
    int exit_code;
    const char* last_line;  // the end of standard error
    int pictures;           // in the stream written, -1 when none may be written
};

// Stream buffer iterators copy the bytes unformatted, so sample values that happen to be
// whitespace are kept. A file that can't be opened gives an empty string.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DamagedInput, EndsWithItsLastLineAndStatus) {
    // Overwrites the F of the third frame's marker, at header + 9228. Only this one byte changes,
    // so the length and the later frames stay intact.
    auto marker_of_frame_2 = [](const std::string& clip, std::size_t header) {
        std::string bytes = clip;
        bytes[header + 2 * kFrameBytes] = 'X';
        return bytes;
    };
    // Keeps frames 0 to 4 whole and 100 bytes of frame 5: 6 of marker and 94 of samples, which is
    // where the "94 of 4608 bytes" in the expected message comes from.
    auto cut_in_frame_5 = [](const std::string& clip, std::size_t header) {
        return clip.substr(0, header + 5 * kFrameBytes + 100);
    };
    auto header_only = [](const std::string& clip, std::size_t header) {
        return clip.substr(0, header);
    };
    auto whole = [](const std::string& clip, std::size_t) { return clip; };
    // The route decides the outcome of the same damage. With the marker of frame 2 broken, the
    // file still gives 10 pictures, one of them a substitute, while standard input ends after
    // frames 0 and 1. With a cut in frame 5, the file is refused and standard input gives 5
    // pictures.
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
    clipgen::ClipRecipe clip;
    clip.width = 64;
    clip.height = 48;
    clip.frames = kFrames;
    // Only the length is used, as the offset of the first frame. It holds as long as write_y4m
    // starts the file with this same header.
    const std::string header = clipgen::y4m_header(clip);
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // mkdtemp writes the final name into the array, so it must be a writable copy and must be
        // set up anew for each row.
        char name[] = "/tmp/vomex_damaged_XXXXXX";
        const std::string dir = mkdtemp(name);
        ASSERT_TRUE(clipgen::write_y4m(dir + "/clip.y4m", clip));
        const std::string bytes = c.damage(read_all(dir + "/clip.y4m"), header.size());
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the encoder starts.
        std::ofstream(dir + "/in.y4m", std::ios::binary) << bytes;
        std::ofstream(dir + "/cq.ini") << "*CQ 4\n";
        std::vector<std::string> args = {
            "-i", c.from_stdin ? "-" : "in.y4m", "-o", "out.m2v", "-ini", "cq.ini"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto run = run_program(VOMEX_BINARY, args, dir, dir + "/in.y4m");
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        // Comparing the end, line break included, also proves that nothing is printed after the
        // message.
        EXPECT_TRUE(run.err.ends_with(c.last_line)) << run.err;
        if (c.pictures < 0) {
            EXPECT_FALSE(fs::exists(dir + "/out.m2v"));
        } else {
            const auto stream = testing::read_file_bytes(dir + "/out.m2v");
            const auto av = testing::decode_with_libavcodec(stream);
            const auto m2 = testing::decode_with_libmpeg2(stream);
            EXPECT_TRUE(av.ok) << av.error;
            EXPECT_TRUE(m2.ok) << m2.error;
            EXPECT_EQ(av.pictures.size(), static_cast<std::size_t>(c.pictures));
            EXPECT_EQ(m2.pictures.size(), static_cast<std::size_t>(c.pictures));
        }
        fs::remove_all(dir);
    }
}

// Damage inside one picture of a media file, whatever the container: a
// flipped run of bytes, the file cut there, a packet broken. None passes as
// success: the open-time scan refuses the file, saying what is wrong and
// from which frame on. The same files undamaged encode to streams both
// reference decoders read.
TEST(DamagedInput, MediaFilesOfEveryContainerAreRefused) {
    // Two groups of 8. At 25 fps the 16 frames last 0.640 s and the 5 before the damage 0.200 s,
    // the two times in the Matroska row.
    constexpr int kMediaFrames = 16;
    constexpr int kDamagedPicture = 5;  // a P picture: no B pictures, groups of 8
    struct Container {
        const char* name;
        const char* codec;
        const char* muxer;
    };
    const Container containers[] = {
        {"clip.mpg", "mpeg2video", "vob"}, {"clip.ts", "mpeg2video", "mpegts"},
        {"clip.avi", "mpeg4", "avi"},      {"clip.mkv", "libx264", "matroska"},
        {"clip.mp4", "libx264", "mp4"},
    };
    using testing::MediaDamage;
    struct Expected {
        // Must be one of the names in containers, since the damaged copy is made from the file the
        // first loop leaves behind.
        const char* container;
        MediaDamage damage;
        // The last line after "ERROR, input file damaged: " begins so, and
        // ends so.
        const char* begins;
        // An empty text accepts any ending, because the check then looks for the line break alone.
        const char* ends;
    };
    // A packet of a program or transport stream is put together from the
    // stream's packets by the demuxer, which marks the picture a damaged
    // stream packet completes: the one before the damaged picture's.
    const Expected table[] = {
        {"clip.mpg", MediaDamage::flipped_run, "damaged picture at frame 5: mpeg2video: ", ""},
        {"clip.mpg", MediaDamage::truncated_tail, "the file ends inside a packet at byte ",
         " (frame 4)"},
        {"clip.mpg", MediaDamage::corrupt_packet, "damaged picture at frame 5: mpeg2video: ", ""},
        {"clip.ts", MediaDamage::flipped_run, "damaged picture at frame 5: mpeg2video: ", ""},
        {"clip.ts", MediaDamage::truncated_tail, "the file ends inside a packet at byte ",
         " (frame 5)"},
        {"clip.ts", MediaDamage::corrupt_packet, "damaged packet at byte ", " (frame 4)"},
        {"clip.ts", MediaDamage::lost_packet,
         "1 picture missing before frame 5: the stream codes 25/1 fps", ""},
        {"clip.avi", MediaDamage::flipped_run, "damaged picture at frame 5: mpeg4: ", ""},
        {"clip.avi", MediaDamage::truncated_tail, "the file ends inside a packet at byte ",
         " (frame 5)"},
        {"clip.avi", MediaDamage::corrupt_packet, "damaged picture at frame 5: mpeg4: ", ""},
        {"clip.mkv", MediaDamage::flipped_run, "damaged picture at frame 5: h264: ", ""},
        {"clip.mkv", MediaDamage::truncated_tail,
         "the video ends after 0.200 s of the 0.640 s it states", ""},
        {"clip.mkv", MediaDamage::corrupt_packet, "damaged picture at frame 5: h264: ", ""},
        {"clip.mp4", MediaDamage::flipped_run, "damaged picture at frame 5: h264: ", ""},
        {"clip.mp4", MediaDamage::truncated_tail,
         "its QuickTime / MOV structure can't be read: moov atom not found", ""},
        {"clip.mp4", MediaDamage::corrupt_packet, "damaged picture at frame 5: h264: ", ""},
    };
    char name[] = "/tmp/vomex_damaged_media_XXXXXX";
    const std::string dir = mkdtemp(name);
    std::ofstream(dir + "/cq.ini") << "*CQ 4\n";
    // The old stream is removed first, so that a stream found afterwards can only come from this
    // run. Removing a file that isn't there is no error.
    const auto encode = [&](const std::string& input) {
        fs::remove(dir + "/out.m2v");
        return run_program(VOMEX_BINARY, {"-i", input, "-o", "out.m2v", "-ini", "cq.ini"}, dir);
    };
    // Proves that the intact files encode, so that a refusal in the second loop is due to the
    // damage. The files stay in the folder as the sources of the damaged copies.
    for (const Container& c : containers) {
        SCOPED_TRACE(c.name);
        testing::MediaRecipe recipe;
        recipe.width = 176;
        recipe.height = 144;
        recipe.frames = kMediaFrames;
        recipe.codec = c.codec;
        recipe.container = c.muxer;
        recipe.gop = 8;
        // Without B pictures the coded order is the display order, so the picture that is damaged
        // and the frame number in the message can be compared directly.
        recipe.b_frames = 0;
        ASSERT_TRUE(testing::write_media_fixture(dir + "/" + c.name, recipe));
        const auto run = encode(c.name);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto stream = testing::read_file_bytes(dir + "/out.m2v");
        const auto av = testing::decode_with_libavcodec(stream);
        const auto m2 = testing::decode_with_libmpeg2(stream);
        EXPECT_TRUE(av.ok) << av.error;
        EXPECT_TRUE(m2.ok) << m2.error;
        EXPECT_EQ(av.pictures.size(), static_cast<std::size_t>(kMediaFrames));
        EXPECT_EQ(m2.pictures.size(), static_cast<std::size_t>(kMediaFrames));
    }
    for (const Expected& e : table) {
        SCOPED_TRACE(std::string(e.container) + ", " + testing::media_damage_name(e.damage));
        const std::string damaged = std::string("damaged_") + e.container;
        // Each row starts from an intact copy, so damage never adds up. Rows of one container
        // share the file name, and without the overwrite option the second copy would throw.
        fs::copy_file(dir + "/" + e.container, dir + "/" + damaged,
                      fs::copy_options::overwrite_existing);
        ASSERT_TRUE(testing::damage_media_file(dir + "/" + damaged, e.damage, kDamagedPicture));
        const auto run = encode(damaged);
        EXPECT_EQ(run.exit_code, 1) << run.err;
        // Starts the search before the closing line break, to find the one that ends the line
        // above. For "a\n b\n" it finds index 1 and keeps " b\n". With a single line rfind gives
        // npos, and adding 1 wraps to 0, which keeps the whole text.
        const std::string last_line = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
        EXPECT_TRUE(last_line.starts_with(" ERROR, input file damaged: " + std::string(e.begins)))
            << last_line;
        EXPECT_TRUE(last_line.ends_with(std::string(e.ends) + "\n")) << last_line;
        EXPECT_FALSE(fs::exists(dir + "/out.m2v"));
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vomex
