/*
 * Pulls one stream's packets from the demuxer, has the decoder check them, puts them on the
 * program stream's 90 kHz clock and hands on those inside the window. last_end_ carries the end of
 * the last packet handed on from call to call, to judge overlaps and to place packets without a
 * stamp. Once a packet starts at or past the range's end, ended_ makes later calls return false at
 * once.
 */
#include "mux/passthrough_audio.h"

#include <new>
#include <utility>

#include "input/libav_handles.h"

namespace vomex {

PassThroughAudio::PassThroughAudio(AudioDemuxer& demuxer, int stream_index,
                                   const AudioWindow& window, bool byte_swapped)
    : demuxer_(demuxer), index_(stream_index), window_(window), check_(demuxer, stream_index) {
    if (!byte_swapped) return;
    swapped_ = avcodec_parameters_alloc();
    if (swapped_ == nullptr ||
        avcodec_parameters_copy(swapped_, demuxer.stream(stream_index).codecpar) < 0) {
        // The destructor does not run when a constructor throws, so the copy has to be freed here.
        avcodec_parameters_free(&swapped_);
        throw std::bad_alloc();
    }
    swapped_->codec_id = AV_CODEC_ID_PCM_S16BE;
    // The copied tag belongs to the source container; 0 leaves the choice to the muxer.
    swapped_->codec_tag = 0;
}

PassThroughAudio::~PassThroughAudio() {
    avcodec_parameters_free(&swapped_);
}

const AVCodecParameters& PassThroughAudio::parameters() const {
    return swapped_ != nullptr ? *swapped_ : *demuxer_.stream(index_).codecpar;
}

bool PassThroughAudio::next(TimedPacket& out) {
    const AVRational base = demuxer_.stream(index_).time_base;
    while (!ended_) {
        PacketHandle packet(demuxer_.next(index_));
        if (!packet) break;
        check_.check(packet.get());
        const std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const std::int64_t duration = av_rescale_q(packet->duration, base, AVRational{1, 90000});
        // A packet without a time stamp follows the one before it.
        const std::int64_t start = stamp != AV_NOPTS_VALUE
                                       ? window_.ticks(static_cast<double>(stamp) * av_q2d(base))
                                       : (last_end_ == INT64_MIN ? 0 : last_end_);
        if (start >= window_.end_ticks()) {
            ended_ = true;
            break;
        }
        // Whole packets only: one that starts more than half before the
        // range, or overlaps its predecessor by that much, is left out.
        if (start < -duration / 2) continue;
        // With 2880-tick packets and last_end_ at 5760, a start of 4320 is kept and 4319 is
        // dropped. A dropped packet leaves last_end_ as it was.
        if (last_end_ != INT64_MIN && start < last_end_ - duration / 2) continue;
        out.bytes.assign(packet->data, packet->data + packet->size);
        if (swapped_ != nullptr) {
            // The bound leaves an odd last byte in place.
            for (std::size_t i = 0; i + 1 < out.bytes.size(); i += 2) {
                std::swap(out.bytes[i], out.bytes[i + 1]);
            }
        }
        out.pts = start;
        out.dts = start;
        out.duration = duration;
        out.key = true;
        last_end_ = start + duration;
        return true;
    }
    return false;
}

}  // namespace vomex
