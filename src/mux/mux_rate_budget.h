// How much of the DVD mux rate (10.08 Mbit/s) the video may use beside the
// audio: every stream is carried in 2048-byte packs whose pack and packet
// headers take room, and each video object unit starts with a navigation
// pack. Pure function.
#pragma once

#include <cstdint>

namespace vomex {

// Navigation packs a second counted: one per group of pictures, groups of
// half a second or more, with room for shorter ones at scene cuts.
inline constexpr int kNavigationPacksPerSecond = 4;
// Payload bytes of a 2048-byte pack: a video pack (pack header 14, PES header
// with PTS and DTS 19) and an audio pack (pack header 14, PES header with PTS
// 14, the private stream's substream header up to 7).
inline constexpr int kVideoPackPayload = 2048 - 14 - 19;
inline constexpr int kAudioPackPayload = 2048 - 14 - 14 - 7;

// The highest video bitrate (bit/s, in whole kbit/s as -maxbitrate takes it)
// that fits the mux rate with `audio_bit_rate` bit/s of audio.
std::int64_t video_bitrate_room(std::int64_t audio_bit_rate);

}  // namespace vomex
