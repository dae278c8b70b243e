// What a program stream does with each audio stream it carries: AC-3, MPEG-1
// Layer II at 48 kHz and LPCM at 48 or 96 kHz (16-bit, and a DVD's 24-bit)
// go in untouched (DVD-Video carries them as they are); a WAV's 16-bit
// little-endian PCM at those rates goes in as LPCM with its bytes swapped;
// anything else is resampled to 48 kHz and encoded to AC-3. Pure functions of
// the streams' descriptions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mux/audio_streams.h"

namespace vomex {

// DVD-Video carries at most this many audio streams in a title.
inline constexpr int kDvdAudioStreams = 8;
inline constexpr int kDvdAudioRate = 48'000;  // Hz, what encoded audio is resampled to

// The AC-3 bitrates DVD-Video allows, kbit/s.
inline constexpr std::array<int, 16> kAc3RatesKbps = {32,  40,  48,  56,  64,  80,  96,  112,
                                                      128, 160, 192, 224, 256, 320, 384, 448};

// The AC-3 rate used without -audiokbps: 192 kbit/s up to two channels, 448
// above.
int default_ac3_kbps(int channels);

enum class AudioHandling { pass_through, encode_ac3 };

struct PlannedAudio {
    SourceAudioStream source;
    AudioHandling handling = AudioHandling::pass_through;
    int channels = 0;           // as stored (AC-3 carries at most 5.1)
    std::int64_t bit_rate = 0;  // as stored, bit/s
    bool slowed = false;        // resampled to play longer with the video
    // Little-endian PCM stored as the big-endian LPCM the muxer takes: the
    // same samples, each one's bytes swapped.
    bool byte_swapped = false;
};

// Where a program stream's audio comes from and how the range encoded sits
// on that file's clock.
struct AudioPlan {
    std::string path;  // the media file read (the input, or -audiofile)
    // Files read after it, in order, with the same streams (a project's).
    std::vector<AudioFilePart> following;
    std::vector<PlannedAudio> tracks;
    // The display time of the range's first frame on the file's clock, and
    // the range's display length, in seconds.
    double video_start_seconds = 0.0;
    double video_seconds = 0.0;
    // Program-stream seconds per second of the file: above 1 when -dvd codes
    // the frames at a slower rate (24 as 23.976), so the audio is slowed with
    // them (and then always encoded).
    double stretch = 1.0;
};

// Whether DVD-Video takes the stream as it is.
bool passes_through(const SourceAudioStream& stream);

// The stream as the program stream stores it; ac3_kbps 0 for the default;
// `slowed` audio is always encoded. The bit rate of a passed-through stream
// is its own (for LPCM, from its samples), or the most DVD-Video allows for
// its codec when it does not state it.
PlannedAudio plan_audio_stream(const SourceAudioStream& stream, int ac3_kbps, bool slowed = false);

// Every stored stream's rate summed, bit/s.
std::int64_t total_audio_bitrate(const AudioPlan& plan);

// "AAC 44100 Hz 2 ch, encoded to AC-3 192 kbit/s" or "AC-3 48000 Hz 6 ch
// 448 kbit/s, passed through", with the language when known.
std::string audio_track_text(const PlannedAudio& track);

}  // namespace vomex
