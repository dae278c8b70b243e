// The decoder over a packet feed: a packet libavcodec refuses is counted and
// its reason kept, and the pictures of the packets around it still come out.
#include "input/video_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/media_fixtures.h"

namespace vomex {
namespace {

struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// The video packets of a file as libavformat reads them, with its codec.
struct DemuxedVideo {
    std::vector<PacketPtr> packets;
    AVCodecParameters* parameters = nullptr;
    ~DemuxedVideo() { avcodec_parameters_free(&parameters); }
};

bool demux_video(const std::string& path, DemuxedVideo& video) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
                           ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                           : -1;
    if (stream >= 0) {
        video.parameters = avcodec_parameters_alloc();
        avcodec_parameters_copy(video.parameters, format->streams[stream]->codecpar);
        PacketPtr packet(av_packet_alloc());
        while (av_read_frame(format, packet.get()) >= 0) {
            if (packet->stream_index == stream)
                video.packets.emplace_back(av_packet_clone(packet.get()));
            av_packet_unref(packet.get());
        }
    }
    avformat_close_input(&format);
    return stream >= 0 && !video.packets.empty();
}

// Serves copies of the packets, in order.
class ListFeed : public PacketFeed {
  public:
    explicit ListFeed(const std::vector<PacketPtr>& packets) : packets_(packets) {}
    Read next_packet(AVPacket& packet) override {
        if (next_ == packets_.size()) return Read::end;
        return av_packet_ref(&packet, packets_[next_++].get()) == 0 ? Read::packet : Read::failed;
    }

  private:
    const std::vector<PacketPtr>& packets_;
    std::size_t next_ = 0;
};

// Makes the first slice of an MPEG-2 picture packet name slice row 0xAF
// (the last a slice start code can name), far below a 288-line picture: the
// decoder refuses the whole packet.
bool move_first_slice_below_the_picture(AVPacket& packet) {
    if (av_packet_make_writable(&packet) < 0) return false;
    const std::uint8_t slice_one[] = {0, 0, 1, 1};
    std::uint8_t* end = packet.data + packet.size;
    std::uint8_t* slice = std::search(packet.data, end, std::begin(slice_one), std::end(slice_one));
    if (slice == end) return false;
    slice[3] = 0xAF;
    return true;
}

std::string libav_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

class VideoDecoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/vomex_decoder_XXXXXX";
        dir_ = ::mkdtemp(name);
        testing::MediaRecipe recipe;
        recipe.codec = "mpeg2video";
        recipe.container = "vob";
        recipe.frames = kFrames;
        const std::string path = dir_ + "/clip.mpg";
        ASSERT_TRUE(testing::write_media_fixture(path, recipe));
        ASSERT_TRUE(demux_video(path, video_));
        ASSERT_EQ(video_.packets.size(), static_cast<std::size_t>(kFrames));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Decodes every packet; the pictures that came out.
    int decode_all(VideoDecoder& decoder) {
        EXPECT_TRUE(decoder.open(*video_.parameters, 1)) << decoder.error();
        ListFeed feed(video_.packets);
        std::unique_ptr<AVFrame, void (*)(AVFrame*)> picture(av_frame_alloc(),
                                                             [](AVFrame* p) { av_frame_free(&p); });
        int pictures = 0;
        while (true) {
            const VideoDecoder::Output output = decoder.next_picture(feed, *picture);
            EXPECT_NE(output, VideoDecoder::Output::feed_failed);
            if (output != VideoDecoder::Output::picture) return pictures;
            ++pictures;
        }
    }

    static constexpr int kFrames = 12;
    std::string dir_;
    DemuxedVideo video_;
};

TEST_F(VideoDecoderTest, AnIntactFeedDecodesEveryPacketWithoutRejections) {
    VideoDecoder decoder;
    EXPECT_EQ(decode_all(decoder), kFrames);
    EXPECT_EQ(decoder.rejected_packets(), 0);
    EXPECT_EQ(decoder.error(), "");
}

// Packet 1 (the first P-picture in coding order) refused: one rejection with
// libavcodec's own reason, and the decoder goes on with the packets after it.
TEST_F(VideoDecoderTest, ARefusedPacketIsCountedWithLibavcodecsReason) {
    ASSERT_TRUE(move_first_slice_below_the_picture(*video_.packets[1]));
    VideoDecoder decoder;
    const int pictures = decode_all(decoder);
    EXPECT_EQ(decoder.rejected_packets(), 1);
    EXPECT_EQ(decoder.error(), libav_text(AVERROR_INVALIDDATA));
    EXPECT_GT(pictures, 0);
    EXPECT_LT(pictures, kFrames);
}

}  // namespace
// Decoders report damage through either signal alone (MPEG-2 sets both, a
// picture predicted from a missing reference may carry only the corrupt
// flag): a picture is damaged when either is set.
TEST(DecodedWithErrors, EitherSignalAloneMarksThePictureDamaged) {
    struct Case {
        int decode_error_flags;
        int flags;
        bool damaged;
    };
    const Case cases[] = {
        {0, 0, false},
        {0, AV_FRAME_FLAG_DISCARD, false},
        {FF_DECODE_ERROR_INVALID_BITSTREAM, 0, true},
        {FF_DECODE_ERROR_CONCEALMENT_ACTIVE, 0, true},
        {0, AV_FRAME_FLAG_CORRUPT, true},
        {FF_DECODE_ERROR_MISSING_REFERENCE, AV_FRAME_FLAG_CORRUPT, true},
    };
    for (const Case& c : cases) {
        AVFrame* picture = av_frame_alloc();
        ASSERT_NE(picture, nullptr);
        picture->decode_error_flags = c.decode_error_flags;
        picture->flags = c.flags;
        EXPECT_EQ(decoded_with_errors(*picture), c.damaged)
            << "decode_error_flags " << c.decode_error_flags << ", flags " << c.flags;
        av_frame_free(&picture);
    }
}

}  // namespace vomex
