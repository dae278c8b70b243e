// -dvd pal|ntsc from the sources people have: HD and web sizes, 4:3 and
// anamorphic pictures, wide films, interlaced camera files and the usual
// frame rates. Each stream is read back (size, aspect code, frame rate,
// field flags, group lengths), decoded by libavcodec and libmpeg2, its bars
// checked for black, its picture area compared with ffmpeg's own scaling of
// the same source to the same geometry, and handed to mplex and dvdauthor.
// Rates DVD-Video cannot carry are refused with what to do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"
#include "scratch_folder_test.h"
#include "support/dvd_chain.h"
#include "support/reference_decoders.h"
#include "support/stream_groups.h"

namespace vomex {
namespace {

using testing::TvStandard;

// Filled by position in the tables, so the order of the fields matters. A row may stop after the
// field order and take the defaults for the rest.
struct Source {
    int width;
    int height;
    const char* rate;  // ffmpeg's frame rate text
    char fields;       // 'p', or the field order 't' / 'b'
    // Goes into ffmpeg's setsar filter as it stands, so a ratio is written with a slash, as in
    // "16/15".
    const char* sample_aspect = "1";
    const char* file = "in.y4m";  // .mkv: FFV1 in Matroska, its SAR in the container
    // For film cases this must be a multiple of 4, because the field count is checked as frames /
    // 4 * 10.
    int frames = 8;
};

// In luma samples of the coded frame. The chroma checks halve all four values, so they have to be
// even.
struct Area {
    int x, y, width, height;
};

// One source with the options for it and what the stream made from it must show. The test reads
// the expectations from here and computes none of the geometry itself.
struct TargetCase {
    const char* what;
    Source source;
    TvStandard standard;
    std::vector<std::string> extra;  // more options
    // The code in the sequence header: 2 for a 4:3 display, 3 for 16:9.
    int aspect_code;
    // Where the picture lies inside the 720x576 or 720x480 frame; the rest is bars. {0, 64, 720,
    // 432} in a PAL frame leaves 64 lines above and 80 below.
    Area picture;
    // 3 stands for 25 fps and 4 for 30000/1001. Film with pulldown has 4 as well, since the code
    // gives the rate shown after the repeated fields.
    int frame_rate_code;
    char coded_fields;                // 'p', 't' / 'b' interlaced, or 'f' for 3:2 pulldown
    int longest_group;                // frames
    std::string reference_crop = "";  // ffmpeg filters before the reference's scaling
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TargetCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.what;
}

// The zeros remain when no header is found, and then fail the comparisons of the test.
struct SequenceHeader {
    int width = 0, height = 0, aspect_code = 0, frame_rate_code = 0;
};

// Finds the first start code 00 00 01 B3 and unpacks the fields behind it. Width and height have
// 12 bits each and share the middle byte: 2D 02 40 gives 0x2D0 = 720 and 0x240 = 576.
SequenceHeader first_sequence_header(const std::vector<std::uint8_t>& s) {
    SequenceHeader h;
    // Written as a sum because size() - 8 would wrap around for a stream shorter than 8 bytes. The
    // bound keeps s[i + 7] inside the data.
    for (std::size_t i = 0; i + 8 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0xB3) {
            h.width = (s[i + 4] << 4) | (s[i + 5] >> 4);
            h.height = ((s[i + 5] & 0x0F) << 8) | s[i + 6];
            // The two codes share one byte, aspect in the upper half: 0x33 is 16:9 at 25 fps.
            h.aspect_code = s[i + 7] >> 4;
            h.frame_rate_code = s[i + 7] & 0x0F;
            break;
        }
    }
    return h;
}

// Adds the making of sources to the scratch folder fixture. The plain tests further down use it
// too; they may not call GetParam, as they have no parameter.
class DvdTargetTest : public testing::ScratchFolderTest<::testing::TestWithParam<TargetCase>> {
  protected:
    // Has ffmpeg draw its moving test pattern in the size and rate asked for. The result tells
    // whether ffmpeg succeeded, and the tests stop if it did not, as they would otherwise encode a
    // missing or stale file.
    bool make_source(const Source& s) {
        const bool interlaced = s.fields != 'p';
        // Interlaced sources are woven from a clip at twice the rate.
        const std::string rate = interlaced ? std::string(s.rate) + "*2" : s.rate;
        std::string filters = "setsar=" + std::string(s.sample_aspect);
        if (interlaced) {
            // tinterlace takes one field from each of two frames, which halves the rate: "25*2"
            // makes 50 frames a second, woven into 25 of full height. setfield then marks the
            // field order on the frames explicitly.
            filters += s.fields == 't' ? ",tinterlace=interleave_top,setfield=tff"
                                       : ",tinterlace=interleave_bottom,setfield=bff";
        }
        // The frame limit is an output option, so it counts frames after weaving: 6 interlaced
        // frames use up 12 drawn ones.
        std::vector<std::string> args = {"-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc2=size=" + std::to_string(s.width) + "x" +
                                             std::to_string(s.height) + ":rate=" + rate,
                                         "-vf",
                                         filters,
                                         "-frames:v",
                                         std::to_string(s.frames),
                                         "-pix_fmt",
                                         "yuv420p"};
        // FFV1 is lossless. Left to itself ffmpeg would choose the container's default codec, and
        // the source would carry coding errors of its own. The output name has to come after these
        // options.
        if (std::string(s.file).ends_with(".mkv")) args.insert(args.end(), {"-c:v", "ffv1"});
        args.push_back(s.file);
        return ffmpeg(args);
    }
};

// Compares the part of a frame that holds the picture with a reference that is exactly that part.
// The frame is indexed with its full width, the reference with the area's. Equal pictures would
// divide by zero and give 99 instead. The 35 dB asked for below means a mean squared error of
// about 20.6.
double area_psnr(const std::vector<std::uint8_t>& frame, int frame_width, const Area& a,
                 const std::vector<std::uint8_t>& reference) {
    double sum = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const double d = frame[static_cast<std::size_t>((a.y + y) * frame_width + a.x + x)] -
                             reference[static_cast<std::size_t>(y * a.width + x)];
            sum += d * d;
        }
    }
    const double mse = sum / (static_cast<double>(a.width) * a.height);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Samples of the bars that stray from black by more than one level. A
// macroblock that holds picture samples as well carries the coding's ringing
// across the edge, so only whole macroblocks of bar are counted (`block`
// samples of the plane a side).
int non_black_bar_samples(const std::vector<std::uint8_t>& plane, int width, int height,
                          const Area& a, int black, int block) {
    const auto touches = [&](int x, int y) {
        const int bx = x / block * block;
        const int by = y / block * block;
        return bx < a.x + a.width && bx + block > a.x && by < a.y + a.height && by + block > a.y;
    };
    int count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (touches(x, y)) continue;
            // When the picture fills the frame, each block touches it and this is never reached,
            // so such cases pass with a count of 0.
            if (std::abs(plane[static_cast<std::size_t>(y * width + x)] - black) > 1) ++count;
        }
    }
    return count;
}

// Goes from the headers inwards: sequence header, groups and field flags, then the decoded
// pictures against ffmpeg's scaling, and last the authoring tools. The ASSERTs on sizes and counts
// guard the indexing that follows them.
TEST_P(DvdTargetTest, MakesADvdVideoStream) {
    const TargetCase& c = GetParam();
    ASSERT_TRUE(make_source(c.source));
    const bool pal = c.standard == TvStandard::pal;
    // The quantizer mode with the maximum-bitrate check keeps the pictures
    // fine enough to compare with the reference, and the start-up within
    // what mplex allows.
    std::ofstream(dir + "/cq.ini") << "*CQ_MAXBITRATE 2\n";
    std::vector<std::string> args = {
        "-i",   c.source.file, "-o",   "out.m2v", "-dvd", pal ? "pal" : "ntsc",
        "-ini", "cq.ini",      "-log", "out.log"};
    // The case's own options come last, after those shared by the cases.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto run = testing::run_program(VOMEX_BINARY, args, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const int frame_width = 720;
    const int frame_height = pal ? 576 : 480;
    const auto stream = testing::read_file_bytes(dir + "/out.m2v");
    const SequenceHeader header = first_sequence_header(stream);
    EXPECT_EQ(header.width, frame_width);
    EXPECT_EQ(header.height, frame_height);
    EXPECT_EQ(header.aspect_code, c.aspect_code);
    EXPECT_EQ(header.frame_rate_code, c.frame_rate_code);

    const auto groups = testing::split_groups(stream);
    ASSERT_FALSE(groups.empty());
    int pictures = 0;
    for (const testing::StreamGroup& g : groups) {
        pictures += static_cast<int>(g.pictures.size());
        // An upper limit, not an exact length: the cases that ask for -gop 18 or 24 must be held
        // to it, and their clips of 32 and 38 frames are long enough to exceed it otherwise.
        EXPECT_LE(static_cast<int>(g.pictures.size()), c.longest_group);
        // This is the limit that bites with pulldown. Frames alternate between 3 and 2 fields, so
        // 14 frames show 35, while 15 would show 37 or 38. That is why the film cases expect at
        // most 14 frames.
        EXPECT_LE(g.fields(), 36);
        // Film with pulldown isn't a progressive sequence either, although its frames are
        // progressive: repeating single fields needs an interlaced sequence.
        EXPECT_EQ(g.progressive_sequence, c.coded_fields == 'p');
        for (const testing::StreamPicture& p : g.display_order()) {
            if (c.coded_fields == 't' || c.coded_fields == 'b') {
                EXPECT_FALSE(p.progressive_frame);
                EXPECT_EQ(p.top_field_first, c.coded_fields == 't');
                // A repeated field would change the field order of the next frame and lengthen the
                // stream.
                EXPECT_FALSE(p.repeat_first_field);
            } else {
                EXPECT_TRUE(p.progressive_frame);
            }
        }
    }
    // Counts coded pictures, so fields repeated by pulldown add nothing: a film source of 16
    // frames gives 16.
    EXPECT_EQ(pictures, c.source.frames);
    if (c.coded_fields == 'f') {
        // Four film frames show ten fields.
        int fields = 0;
        // Summed over the groups because the 3:2 pattern may run across their borders. 16 frames
        // must give 40 fields, 12 must give 30.
        for (const auto& g : groups) fields += g.fields();
        EXPECT_EQ(fields, c.source.frames / 4 * 10);
    }

    const auto av = testing::decode_with_libavcodec(stream);
    const auto m2 = testing::decode_with_libmpeg2(stream);
    ASSERT_TRUE(av.ok) << av.error;
    ASSERT_TRUE(m2.ok) << m2.error;
    ASSERT_EQ(av.pictures.size(), static_cast<std::size_t>(c.source.frames));
    ASSERT_EQ(m2.pictures.size(), static_cast<std::size_t>(c.source.frames));

    // ffmpeg's scaling of the same source to the same picture area, fields
    // apart for interlaced sources.
    const Area& a = c.picture;
    // The crop text is put directly in front, so it has to end with a comma to separate the two
    // filters.
    std::string scale = c.reference_crop + "scale=" + std::to_string(a.width) + ":" +
                        std::to_string(a.height) + ":flags=lanczos";
    // Makes ffmpeg scale each field by itself. Scaled as whole frames, lines of two different
    // moments would be mixed, and the reference would not match a correct stream.
    if (c.coded_fields == 't' || c.coded_fields == 'b') scale += ":interl=1";
    ASSERT_TRUE(ffmpeg({"-i", c.source.file, "-vf", scale, "-f", "rawvideo", "-pix_fmt", "yuv420p",
                        "reference.yuv"}));
    const auto reference = testing::read_file_bytes(dir + "/reference.yuv");
    const std::size_t reference_frame = static_cast<std::size_t>(a.width) * a.height * 3 / 2;
    // Each frame is a 4:2:0 picture of the bare area, without bars. The exact size proves that the
    // offsets in the loop stay inside the buffer.
    ASSERT_EQ(reference.size(), reference_frame * c.source.frames);

    const Area chroma_area = {a.x / 2, a.y / 2, a.width / 2, a.height / 2};
    for (int i = 0; i < c.source.frames; ++i) {
        const testing::DecodedPicture& picture = av.pictures[static_cast<std::size_t>(i)];
        // Frame i starts with its luma plane, and only that plane is compared; the reference's
        // chroma is skipped over.
        const auto first = reference.begin() + static_cast<std::ptrdiff_t>(i * reference_frame);
        const std::vector<std::uint8_t> reference_luma(
            first, first + static_cast<std::ptrdiff_t>(a.width * a.height));
        EXPECT_GE(area_psnr(picture.y, frame_width, a, reference_luma), 35.0) << "picture " << i;
        // Black is 16 in luma and 128 in both chroma planes. A macroblock covers 16 luma samples a
        // side but only 8 chroma samples, hence the different block sizes.
        EXPECT_EQ(non_black_bar_samples(picture.y, frame_width, frame_height, a, 16, 16), 0) << i;
        EXPECT_EQ(non_black_bar_samples(picture.u, frame_width / 2, frame_height / 2, chroma_area,
                                        128, 8),
                  0)
            << i;
        EXPECT_EQ(non_black_bar_samples(picture.v, frame_width / 2, frame_height / 2, chroma_area,
                                        128, 8),
                  0)
            << i;
        for (const auto plane : {&testing::DecodedPicture::y, &testing::DecodedPicture::u,
                                 &testing::DecodedPicture::v}) {
            // Covers the whole frame, bars included, so the result of the checks above doesn't
            // depend on which decoder was used.
            EXPECT_GE(testing::plane_psnr(picture.*plane, m2.pictures[i].*plane), 50.0) << i;
        }
    }

    const std::string log = testing::read_text(dir + "/out.log");
    EXPECT_NE(log.find("target:               DVD " + std::string(pal ? "PAL" : "NTSC")),
              std::string::npos)
        << log;

    // Stands this late on purpose: where the tools are missing, the checks above have still been
    // made and their failures still count.
    if (!testing::dvd_chain_available()) GTEST_SKIP() << "mplex or dvdauthor not installed";
    const testing::DvdChainResult chain = testing::run_dvd_chain("out.m2v", c.standard, dir);
    EXPECT_TRUE(chain.accepted) << ::testing::PrintToString(chain.problems) << "\n" << chain.log;
}

// Shared by the cases that need no other option. The first case passes no options at all, and so
// covers what -dvd sets by itself.
const std::vector<std::string> kNoHq = {"-nohq"};

// The expected areas follow from the display ratio. 1920x816 is 2.35:1, which in a 16:9 frame
// takes about 435 of 576 lines or 363 of 480; the table has 432 and 362. A square picture in a 4:3
// PAL frame takes 540 of 720 samples; the table has 544. 704x400 is 1.76:1, near enough to 16:9 to
// be expected without bars.
INSTANTIATE_TEST_SUITE_P(
    Sources, DvdTargetTest,
    ::testing::Values(TargetCase{"1080p 16:9 PAL, with -hq",
                                 {1920, 1080, "25", 'p', "1", "in.y4m", 6},
                                 TvStandard::pal,
                                 {},
                                 3,
                                 {0, 0, 720, 576},
                                 3,
                                 'p',
                                 15},
                      TargetCase{"1080p 16:9 NTSC",
                                 {1920, 1080, "30000/1001", 'p', "1", "in.y4m", 6},
                                 TvStandard::ntsc,
                                 kNoHq,
                                 3,
                                 {0, 0, 720, 480},
                                 4,
                                 'p',
                                 18},
                      TargetCase{"720p 16:9 in Matroska",
                                 {1280, 720, "25", 'p', "1", "in.mkv"},
                                 TvStandard::pal,
                                 kNoHq,
                                 3,
                                 {0, 0, 720, 576},
                                 3,
                                 'p',
                                 15},
                      TargetCase{"640x480 4:3, group held to 15",
                                 {640, 480, "25", 'p', "1", "in.y4m", 32},
                                 TvStandard::pal,
                                 {"-nohq", "-gop", "18", "2"},
                                 2,
                                 {0, 0, 720, 576},
                                 3,
                                 'p',
                                 15},
                      TargetCase{"640x480 4:3 NTSC, group held to 18",
                                 {640, 480, "30000/1001", 'p', "1", "in.y4m", 38},
                                 TvStandard::ntsc,
                                 {"-nohq", "-gop", "24", "2"},
                                 2,
                                 {0, 0, 720, 480},
                                 4,
                                 'p',
                                 18},
                      TargetCase{"2.35:1 letterboxed",
                                 {1920, 816, "25", 'p'},
                                 TvStandard::pal,
                                 kNoHq,
                                 3,
                                 {0, 64, 720, 432},
                                 3,
                                 'p',
                                 15},
                      TargetCase{"2.35:1 letterboxed NTSC",
                                 {1920, 816, "30000/1001", 'p'},
                                 TvStandard::ntsc,
                                 kNoHq,
                                 3,
                                 {0, 58, 720, 362},
                                 4,
                                 'p',
                                 18},
                      TargetCase{"480x270 web video",
                                 {480, 270, "25", 'p'},
                                 TvStandard::pal,
                                 kNoHq,
                                 3,
                                 {0, 0, 720, 576},
                                 3,
                                 'p',
                                 15},
                      TargetCase{"704x400",
                                 {704, 400, "30000/1001", 'p'},
                                 TvStandard::ntsc,
                                 kNoHq,
                                 3,
                                 {0, 0, 720, 480},
                                 4,
                                 'p',
                                 18},
                      TargetCase{"anamorphic 4:3 PAL in Matroska",
                                 {720, 576, "25", 'p', "16/15", "in.mkv"},
                                 TvStandard::pal,
                                 kNoHq,
                                 2,
                                 {0, 0, 720, 576},
                                 3,
                                 'p',
                                 15},
                      TargetCase{"anamorphic 16:9 NTSC",
                                 {720, 480, "30000/1001", 'p', "32/27"},
                                 TvStandard::ntsc,
                                 kNoHq,
                                 3,
                                 {0, 0, 720, 480},
                                 4,
                                 'p',
                                 18},
                      TargetCase{"square pillarboxed",
                                 {480, 480, "25", 'p'},
                                 TvStandard::pal,
                                 kNoHq,
                                 2,
                                 {80, 0, 544, 576},
                                 3,
                                 'p',
                                 15},
                      TargetCase{"1080i TFF",
                                 {1920, 1080, "25", 't', "1", "in.y4m", 6},
                                 TvStandard::pal,
                                 kNoHq,
                                 3,
                                 {0, 0, 720, 576},
                                 3,
                                 't',
                                 15},
                      TargetCase{"1080i BFF NTSC",
                                 {1920, 1080, "30000/1001", 'b', "1", "in.y4m", 6},
                                 TvStandard::ntsc,
                                 kNoHq,
                                 3,
                                 {0, 0, 720, 480},
                                 4,
                                 'b',
                                 18},
                      TargetCase{"1080i TFF letterboxed by fields",
                                 {1920, 816, "25", 't', "1", "in.y4m", 6},
                                 TvStandard::pal,
                                 kNoHq,
                                 3,
                                 {0, 64, 720, 432},
                                 3,
                                 't',
                                 15},
                      TargetCase{"23.976 film with pulldown",
                                 {1280, 720, "24000/1001", 'p', "1", "in.y4m", 16},
                                 TvStandard::ntsc,
                                 {"-nohq", "-gop", "18", "2"},
                                 3,
                                 {0, 0, 720, 480},
                                 4,
                                 'f',
                                 14},
                      TargetCase{"24.00 taken as 23.976",
                                 {1280, 720, "24", 'p', "1", "in.y4m", 12},
                                 TvStandard::ntsc,
                                 kNoHq,
                                 3,
                                 {0, 0, 720, 480},
                                 4,
                                 'f',
                                 14},
                      TargetCase{"30.00 taken as 29.97",
                                 {1280, 720, "30", 'p'},
                                 TvStandard::ntsc,
                                 kNoHq,
                                 3,
                                 {0, 0, 720, 480},
                                 4,
                                 'p',
                                 18},
                      TargetCase{"cropped pillars",
                                 {1920, 1080, "25", 'p', "1", "in.y4m", 6},
                                 TvStandard::pal,
                                 {"-nohq", "-crop", "240,0,240,0"},
                                 2,
                                 {0, 0, 720, 576},
                                 3,
                                 'p',
                                 15,
                                 "crop=1440:1080:240:0,"}),
    [](const ::testing::TestParamInfo<TargetCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, and the names must be
        // unique. "2.35:1 letterboxed" becomes "2_35_1_letterboxed", so two descriptions that
        // differ only in punctuation would clash.
        std::string name = info.param.what;
        for (char& ch : name) {
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char can hold.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// Rates DVD-Video cannot carry are refused before anything is coded, with
// what to do instead.
TEST_F(DvdTargetTest, RefusesRatesItCannotCarry) {
    struct Refusal {
        Source source;
        const char* system;
        const char* message;
    };
    // The advice depends on the pair of rate and system. 50 fps can become interlaced 25 fps for
    // PAL, but for NTSC it is simply no valid rate. Where the other system carries the rate, the
    // message names that system.
    const Refusal cases[] = {
        {{640, 480, "50", 'p', "1", "in.y4m", 4},
         "pal",
         "frame rate not for DVD: 50 fps progressive: make it 25 fps (ffmpeg -vf fps=25) or "
         "interlaced (-vf tinterlace=interleave_top)"},
        {{640, 480, "30000/1001", 'p', "1", "in.y4m", 4},
         "pal",
         "frame rate not for DVD: 29.97 fps is not a PAL rate: convert it (ffmpeg -vf fps=25), "
         "or use -dvd ntsc"},
        {{640, 480, "25", 'p', "1", "in.y4m", 4},
         "ntsc",
         "frame rate not for DVD: 25 fps is not an NTSC rate: convert it (ffmpeg -vf "
         "fps=30000/1001), or use -dvd pal"},
        {{640, 480, "24000/1001", 'p', "1", "in.y4m", 4},
         "pal",
         "frame rate not for DVD: 23.976 fps is not a PAL rate: convert it (ffmpeg -vf fps=25), "
         "or use -dvd ntsc"},
        {{640, 480, "30", 'p', "1", "in.y4m", 4},
         "pal",
         "frame rate not for DVD: 30 fps is not a PAL rate: convert it (ffmpeg -vf fps=25), or "
         "use -dvd ntsc"},
        {{640, 480, "50", 'p', "1", "in.y4m", 4},
         "ntsc",
         "frame rate not for DVD: 50 fps is not an NTSC rate: convert it (ffmpeg -vf "
         "fps=30000/1001)"},
        {{640, 480, "15", 'p', "1", "in.y4m", 4},
         "ntsc",
         "frame rate not for DVD: 15 fps is not an NTSC rate: convert it (ffmpeg -vf "
         "fps=30000/1001)"},
    };
    for (const Refusal& c : cases) {
        ASSERT_TRUE(make_source(c.source));
        const auto run = testing::run_program(
            VOMEX_BINARY, {"-i", "in.y4m", "-o", "out.m2v", "-dvd", c.system, "-b", "5000"}, dir);
        EXPECT_NE(run.exit_code, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // No case may write a stream, so a file left by an earlier one would show up here as well.
        EXPECT_FALSE(std::filesystem::exists(dir + "/out.m2v"));
    }
}

// Without -dvd the guard's warnings are printed on standard error (plain
// mode) before the job runs as asked; with -dvd the same settings draw none.
TEST_F(DvdTargetTest, GuardWarnsOnStandardError) {
    // A source and settings that can be encoded but break one DVD-Video rule, with the start of
    // the warning this must draw.
    struct Warned {
        Source source;
        std::vector<std::string> args;
        const char* warning;
    };
    const Warned cases[] = {
        {{704, 400, "25", 'p', "1", "in.y4m", 4},
         {"-b", "6000", "-maxbitrate", "9000"},
         " warning, DVD-Video: 704x400 is not a DVD-Video picture size"},
        {{720, 480, "30", 'p', "1", "in.y4m", 4},
         {"-b", "6000", "-maxbitrate", "9000"},
         " warning, DVD-Video: a frame rate of 30 fps is not a DVD-Video rate"},
        {{720, 576, "25", 'p', "1", "in.y4m", 4},
         {"-b", "9000", "-maxbitrate", "20000", "-gop", "18", "2"},
         " warning, DVD-Video: -maxbitrate 20000 kbit/s is above DVD-Video's 9800 kbit/s"},
        {{720, 576, "25", 'p', "1", "in.y4m", 4},
         {"-b", "9000", "-maxbitrate", "6000"},
         " warning, DVD-Video: -b 9000 kbit/s is above -maxbitrate 6000 kbit/s: the stream will "
         "average just under 6000 kbit/s"},
        {{720, 576, "25", 'p', "1", "in.y4m", 4},
         {"-cq", "4"},
         " warning, DVD-Video: *CQ codes without the maximum-bitrate check"},
        {{720, 576, "25", 't', "1", "in.y4m", 4},
         {"-b", "6000", "-maxbitrate", "9000"},
         " warning, DVD-Video: the source is interlaced (TFF) but coded progressive"},
    };
    for (const Warned& c : cases) {
        ASSERT_TRUE(make_source(c.source));
        std::vector<std::string> args = {"-i", "in.y4m", "-o", "out.m2v"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto run = testing::run_program(VOMEX_BINARY, args, dir);
        // The guard only warns: the job must still run to a successful end.
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
        // Added to the same options, so the second run differs only in the DVD target and -nohq.
        // The 30 fps source needs ntsc, because pal refuses that rate; the others run at 25 fps
        // and need pal. Making a std::string of one side compares the text and not the pointers.
        args.insert(args.end(),
                    {"-dvd", c.source.rate == std::string("30") ? "ntsc" : "pal", "-nohq"});
        run = testing::run_program(VOMEX_BINARY, args, dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // Searches for the common beginning of the warnings, so a different DVD-Video warning
        // would fail the test too.
        EXPECT_EQ(run.err.find(" warning, DVD-Video: "), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace vomex
