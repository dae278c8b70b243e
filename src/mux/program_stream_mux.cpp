/*
 * Merges the video units and the audio tracks into one program stream. Each stream has a lane
 * holding its next packet; the loop writes the pending packet with the lowest DTS and refills that
 * lane, until no lane has one left. The video is scanned in full first, because its time stamps
 * must be known before the first packet goes out.
 */
#include "mux/program_stream_mux.h"

#include <limits>

#include "mux/video_units.h"

namespace vomex {
namespace {

// A stream's next packet, waiting for its turn.
struct Lane {
    int index = 0;
    PacketStream* source = nullptr;
    TimedPacket packet;
    bool pending = false;
};

void refill(Lane& lane) {
    lane.pending = lane.source->next(lane.packet);
}

}  // namespace

std::int64_t startup_delay_ticks(std::int64_t vbv_buffer_bits, std::int64_t max_bitrate) {
    if (max_bitrate <= 0) return 0;
    // 1835008 bits at 9000000 bit/s take 18350.08 ticks, rounded up to 18351.
    return (vbv_buffer_bits * 90000 + max_bitrate - 1) / max_bitrate;
}

MuxSummary write_program_stream(int video_fd, int out_fd, const std::string& name,
                                const VideoTrack& video, std::int64_t startup_delay,
                                std::vector<MuxAudioTrack>& audio) {
    const StreamTiming timing = scan_video_timing(video_fd, name);
    VideoUnits units(video_fd, name, timing);
    ProgramStreamWriter writer(out_fd, name);
    std::vector<Lane> lanes;
    // Video is the first lane, so it wins when DTS are equal, and lanes.front() identifies it in
    // the count below.
    lanes.push_back({writer.add_video(video), &units, {}, false});
    for (MuxAudioTrack& track : audio) {
        lanes.push_back(
            {writer.add_audio(*track.parameters, track.language), track.packets.get(), {}, false});
    }
    writer.start(startup_delay);
    for (Lane& lane : lanes) refill(lane);
    MuxSummary summary;
    for (;;) {
        // The packet decoded first goes first, so the muxer holds little.
        Lane* first = nullptr;
        for (Lane& lane : lanes) {
            if (lane.pending && (first == nullptr || lane.packet.dts < first->packet.dts)) {
                first = &lane;
            }
        }
        if (first == nullptr) break;
        const TimedPacket& p = first->packet;
        writer.write(first->index, p.bytes, p.pts, p.dts, p.duration, p.key);
        if (first->index == lanes.front().index) ++summary.video_packets;
        // This overwrites the packet p refers to, so it has to come after the write.
        refill(*first);
    }
    writer.finish();
    summary.bytes = writer.bytes_written();
    return summary;
}

}  // namespace vomex
