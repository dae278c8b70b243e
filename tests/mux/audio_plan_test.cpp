// What a program stream does with each kind of audio stream, the rates it
// stores them at, and how much of the DVD mux rate the video keeps beside
// them.
#include "mux/audio_plan.h"

#include <gtest/gtest.h>

#include "mux/mux_rate_budget.h"

namespace vomex {
namespace {

// Builds the source side of a case. A bit_rate left at 0 stands for a rate the file does not
// state, and bits is not set here because only the pcm_dvd cases depend on it.
SourceAudioStream stream(const char* codec, int rate, int channels, std::int64_t bit_rate = 0) {
    SourceAudioStream s;
    s.codec = codec;
    s.sample_rate = rate;
    s.channels = channels;
    s.bit_rate = bit_rate;
    s.number = 1;
    return s;
}

// The sample size decides the handling of this codec: at 48000 Hz and 2 channels, 16 bits pass
// through while 20 bits are encoded.
SourceAudioStream pcm_dvd(int rate, int channels, int bits) {
    SourceAudioStream s = stream("pcm_dvd", rate, channels);
    s.bits = bits;
    return s;
}

TEST(AudioPlan, DvdAudioPassesThroughAndTheRestIsEncodedToAc3) {
    struct Case {
        SourceAudioStream source;
        // In kbit/s, while bit_rate below is in bit/s: 384 here is expected back as 384000.
        int kbps;  // -audiokbps, 0 for the default
        AudioHandling handling;
        // Channels as stored, not as read: the 8-channel source comes down to 6 when encoded.
        int channels;
        std::int64_t bit_rate;
        const char* text;
    };
    // Rows that pass PCM through expect sample rate x channels x bits, so 96000 x 2 x 24 =
    // 4,608,000. Encoded rows with kbps 0 expect 192 kbit/s for 1 or 2 channels and 448 for 6,
    // whatever rate the source had. No row at 44100 Hz passes through, not even AC-3 or MPEG
    // audio.
    const std::vector<Case> cases = {
        {stream("ac3", 48000, 6, 448000), 0, AudioHandling::pass_through, 6, 448000,
         "AC-3 48000 Hz 6 ch 448 kbit/s, passed through"},
        {stream("ac3", 44100, 2, 192000), 0, AudioHandling::encode_ac3, 2, 192000,
         "AC-3 44100 Hz 2 ch, encoded to AC-3 2 ch 192 kbit/s"},
        {stream("mp2", 48000, 2, 224000), 0, AudioHandling::pass_through, 2, 224000,
         "MPEG-1 Layer II 48000 Hz 2 ch 224 kbit/s, passed through"},
        {stream("mp2", 44100, 2, 224000), 0, AudioHandling::encode_ac3, 2, 192000,
         "MPEG-1 Layer II 44100 Hz 2 ch, encoded to AC-3 2 ch 192 kbit/s"},
        {stream("pcm_s16be", 48000, 2), 0, AudioHandling::pass_through, 2, 1536000,
         "LPCM 48000 Hz 2 ch 1536 kbit/s, passed through"},
        {stream("pcm_s16le", 48000, 2), 0, AudioHandling::pass_through, 2, 1536000,
         "PCM 48000 Hz 2 ch 1536 kbit/s, passed through as LPCM"},
        {stream("pcm_s16le", 96000, 1), 0, AudioHandling::pass_through, 1, 1536000,
         "PCM 96000 Hz 1 ch 1536 kbit/s, passed through as LPCM"},
        {stream("pcm_s16le", 44100, 2), 0, AudioHandling::encode_ac3, 2, 192000,
         "PCM 44100 Hz 2 ch, encoded to AC-3 2 ch 192 kbit/s"},
        {pcm_dvd(48000, 2, 16), 0, AudioHandling::pass_through, 2, 1536000,
         "LPCM 48000 Hz 2 ch 16-bit 1536 kbit/s, passed through"},
        {pcm_dvd(96000, 2, 24), 0, AudioHandling::pass_through, 2, 4608000,
         "LPCM 96000 Hz 2 ch 24-bit 4608 kbit/s, passed through"},
        // 20-bit LPCM is encoded.
        {pcm_dvd(48000, 2, 20), 0, AudioHandling::encode_ac3, 2, 192000,
         "LPCM 48000 Hz 2 ch 20-bit, encoded to AC-3 2 ch 192 kbit/s"},
        {pcm_dvd(48000, 6, 16), 0, AudioHandling::encode_ac3, 6, 448000,
         "LPCM 48000 Hz 6 ch 16-bit, encoded to AC-3 6 ch 448 kbit/s"},
        {stream("aac", 44100, 1), 0, AudioHandling::encode_ac3, 1, 192000,
         "AAC 44100 Hz 1 ch, encoded to AC-3 1 ch 192 kbit/s"},
        {stream("vorbis", 48000, 6), 0, AudioHandling::encode_ac3, 6, 448000,
         "VORBIS 48000 Hz 6 ch, encoded to AC-3 6 ch 448 kbit/s"},
        {stream("opus", 48000, 8), 384, AudioHandling::encode_ac3, 6, 384000,
         "OPUS 48000 Hz 8 ch, encoded to AC-3 6 ch 384 kbit/s"},
        // A rate the file does not state counts at the most DVD-Video allows.
        {stream("ac3", 48000, 2), 0, AudioHandling::pass_through, 2, 448000,
         "AC-3 48000 Hz 2 ch 448 kbit/s, passed through"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PlannedAudio p = plan_audio_stream(c.source, c.kbps);
        EXPECT_EQ(p.handling, c.handling);
        EXPECT_EQ(p.channels, c.channels);
        EXPECT_EQ(p.bit_rate, c.bit_rate);
        EXPECT_EQ(audio_track_text(p), c.text);
        // Little-endian samples need their bytes swapped to be stored as LPCM, which is
        // big-endian. The 44100 Hz pcm_s16le row expects no swap, since its samples go to the
        // encoder instead.
        EXPECT_EQ(p.byte_swapped,
                  c.source.codec == "pcm_s16le" && c.handling == AudioHandling::pass_through);
    }
}

TEST(AudioPlan, AudioSlowedWithTheVideoIsAlwaysEncoded) {
    // The same stream passes through in the table above; only the third argument, true for audio
    // slowed with the video, changes the result. Coded frames cannot be copied once their samples
    // have to be stretched.
    const PlannedAudio p = plan_audio_stream(stream("ac3", 48000, 6, 448000), 0, true);
    EXPECT_EQ(p.handling, AudioHandling::encode_ac3);
    EXPECT_EQ(audio_track_text(p),
              "AC-3 48000 Hz 6 ch, encoded to AC-3 6 ch 448 kbit/s, slowed with the video");
}

TEST(AudioPlan, TheLanguageIsShownAndTheRatesSummed) {
    SourceAudioStream english = stream("aac", 48000, 2);
    // Set before planning, because the text is later made from the plan alone and the plan must
    // carry the language over.
    english.language = "eng";
    AudioPlan plan;
    plan.tracks.push_back(plan_audio_stream(english, 0));
    plan.tracks.push_back(plan_audio_stream(stream("ac3", 48000, 6, 448000), 0));
    EXPECT_EQ(audio_track_text(plan.tracks[0]),
              "AAC 48000 Hz 2 ch (eng), encoded to AC-3 2 ch 192 kbit/s");
    // Sums the stored rates, not the source rates: 192,000 for the AAC stream, which states none
    // and is encoded, plus 448,000 passed through.
    EXPECT_EQ(total_audio_bitrate(plan), 640000);
}

TEST(MuxRateBudget, TheVideoKeepsWhatTheAudioAndThePackingLeave) {
    // 10,080,000 bit/s less four navigation packs a second and the audio in
    // packs of 2013 payload bytes, then the video's own headers (2015 of 2048).
    struct Case {
        std::int64_t audio;
        std::int64_t video;
    };
    // Without audio: 10,080,000 - 4 x 2048 x 8 = 10,014,464, and x 2015 / 2048 gives 9,853,098,
    // cut down to whole thousands. With 192,000 of audio, its packs take 192,000 x 2048 / 2013 =
    // 195,338, which leaves 9,660,907 and so 9,660,000. Audio beyond the whole mux rate gives 0,
    // not a negative rate.
    for (const Case& c : std::vector<Case>{{0, 9853000},
                                           {192000, 9660000},
                                           {448000, 9404000},
                                           {192000 + 448000, 9212000},
                                           {20'000'000, 0}}) {
        SCOPED_TRACE(c.audio);
        EXPECT_EQ(video_bitrate_room(c.audio), c.video);
    }
}

}  // namespace
}  // namespace vomex
