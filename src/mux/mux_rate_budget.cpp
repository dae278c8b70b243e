/*
 * Takes the navigation packs and the packed audio off the mux rate, then scales the rest to video
 * payload.
 */
#include "mux/mux_rate_budget.h"

#include "mux/program_stream_writer.h"

namespace vomex {

std::int64_t video_bitrate_room(std::int64_t audio_bit_rate) {
    const std::int64_t navigation = std::int64_t{kNavigationPacksPerSecond} * kDvdPackBytes * 8;
    const std::int64_t audio_packed =
        (audio_bit_rate * kDvdPackBytes + kAudioPackPayload - 1) / kAudioPackPayload;
    // For 448000 bit/s of audio: 10080000 - 65536 - 455790 = 9558674, which gives 9404000 of
    // video.
    const std::int64_t left = kDvdMuxRate - navigation - audio_packed;
    if (left <= 0) return 0;
    const std::int64_t video = left * kVideoPackPayload / kDvdPackBytes;
    return video / 1000 * 1000;
}

}  // namespace vomex
