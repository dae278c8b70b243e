// -previewfile: after a run the file is a bitmap that FFmpeg's BMP decoder
// reads, and its pixels are the conversion of the picture the preview
// counters chose.
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "clip_generator.h"
#include "passes/group_structure.h"
#include "run_program.h"
#include "support/reference_decoders.h"

namespace vomex {
namespace {

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // top row first
};

// The bitmap as FFmpeg's BMP decoder sees it; empty when it refuses it.
RgbPicture decode_bmp(const std::vector<std::uint8_t>& file) {
    RgbPicture picture;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_BMP);
    AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<std::uint8_t> data(file);
    data.resize(file.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = data.data();
    packet->size = static_cast<int>(file.size());
    if (context != nullptr && avcodec_open2(context, codec, nullptr) == 0 &&
        avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0 &&
        frame->format == AV_PIX_FMT_BGR24) {
        picture.width = frame->width;
        picture.height = frame->height;
        for (int y = 0; y < frame->height; ++y) {
            const std::uint8_t* row =
                frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
            for (int x = 0; x < frame->width; ++x) {
                picture.rgb.insert(picture.rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return picture;
}

// The preview's integer conversion, written out from its definition.
RgbPicture convert(const clipgen::Frame& f, int width, int height) {
    RgbPicture picture{width, height, {}};
    const auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int c = 76284 * f.y[static_cast<std::size_t>(y * width + x)] - 1220544;
            const std::size_t chroma = static_cast<std::size_t>((y / 2) * (width / 2) + x / 2);
            const int du = f.u[chroma] - 128;
            const int dv = f.v[chroma] - 128;
            picture.rgb.insert(picture.rgb.end(), {clamp((c + 104595 * dv) >> 16),
                                                   clamp((c - 53281 * dv - 25625 * du) >> 16),
                                                   clamp((c + 132252 * du) >> 16)});
        }
    }
    return picture;
}

TEST(PreviewFile, HoldsTheSourceFrameThePassOneCountersChose) {
    char name[] = "/tmp/vomex_previewfile_XXXXXX";
    const std::string dir = mkdtemp(name);
    clipgen::ClipRecipe clip;
    clip.width = 96;
    clip.height = 64;
    clip.frames = 36;
    clip.pattern = clipgen::Pattern::moving;
    ASSERT_TRUE(clipgen::write_y4m(dir + "/in.y4m", clip));
    // One closed group of 36: pass 1 draws its last coded picture's source
    // frame after 36 >= 30 pictures; pass 2 never reaches a second I-picture,
    // so that drawing is the last one.
    const auto run =
        testing::run_program(VOMEX_BINARY,
                             {"-i", "in.y4m", "-o", "out.m2v", "-b", "2000", "-maxbitrate", "4000",
                              "-gop", "36", "2", "-noscene", "-previewfile", "preview.bmp"},
                             dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const RgbPicture shown = decode_bmp(testing::read_file_bytes(dir + "/preview.bmp"));
    ASSERT_EQ(shown.width, clip.width);
    ASSERT_EQ(shown.height, clip.height);
    const int chosen = build_group_structure(true, 2, 36).coded(35).display;
    EXPECT_EQ(shown.rgb, convert(clipgen::make_frame(clip, chosen), clip.width, clip.height).rgb);
    EXPECT_NE(shown.rgb,
              convert(clipgen::make_frame(clip, chosen - 1), clip.width, clip.height).rgb);
    // Nothing but the files the job writes is left beside them.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 5);  // in.y4m, out.m2v, preview.bmp, .stdout, .stderr

    const auto stream = testing::read_file_bytes(dir + "/out.m2v");
    const auto av = testing::decode_with_libavcodec(stream);
    const auto m2 = testing::decode_with_libmpeg2(stream);
    EXPECT_TRUE(av.ok) << av.error;
    EXPECT_TRUE(m2.ok) << m2.error;
    EXPECT_EQ(av.pictures.size(), 36u);
    EXPECT_EQ(m2.pictures.size(), 36u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vomex
