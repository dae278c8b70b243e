#include "mux/audio_plan.h"

#include <algorithm>

namespace vomex {
namespace {

constexpr int kAc3MostChannels = 6;

// LPCM as DVD-Video stores it, or as the muxer makes it from big-endian
// 16-bit samples.
bool is_lpcm(const std::string& codec) {
    return codec == "pcm_s16be" || codec == "pcm_dvd";
}

bool is_little_endian_pcm(const std::string& codec) {
    return codec == "pcm_s16le";
}

// DVD-Video's LPCM rates; a DVD's 20-bit LPCM is encoded, its packing through
// the muxer not being one the tests can make and check.
bool lpcm_takes(const SourceAudioStream& s) {
    const bool rate = s.sample_rate == 48'000 || s.sample_rate == 96'000;
    const bool bits = s.codec == "pcm_dvd" ? s.bits == 16 || s.bits == 24 : true;
    return rate && bits && s.channels <= 2;
}

int pcm_bits(const SourceAudioStream& s) {
    return s.codec == "pcm_dvd" ? s.bits : 16;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The codec as people call it.
std::string codec_label(const std::string& codec) {
    if (codec == "ac3") return "AC-3";
    if (codec == "mp2") return "MPEG-1 Layer II";
    if (is_lpcm(codec)) return "LPCM";
    if (is_little_endian_pcm(codec)) return "PCM";
    return upper(codec);
}

}  // namespace

int default_ac3_kbps(int channels) {
    return channels > 2 ? 448 : 192;
}

bool passes_through(const SourceAudioStream& s) {
    if (s.codec == "ac3") return s.sample_rate == kDvdAudioRate && s.channels <= kAc3MostChannels;
    if (s.codec == "mp2") return s.sample_rate == kDvdAudioRate && s.channels <= 2;
    if (is_lpcm(s.codec) || is_little_endian_pcm(s.codec)) return lpcm_takes(s);
    return false;
}

PlannedAudio plan_audio_stream(const SourceAudioStream& stream, int ac3_kbps, bool slowed) {
    PlannedAudio planned;
    planned.source = stream;
    planned.channels = stream.channels;
    planned.slowed = slowed;
    if (passes_through(stream) && !slowed) {
        planned.handling = AudioHandling::pass_through;
        const bool pcm = is_lpcm(stream.codec) || is_little_endian_pcm(stream.codec);
        planned.byte_swapped = is_little_endian_pcm(stream.codec);
        planned.bit_rate =
            pcm ? static_cast<std::int64_t>(stream.sample_rate) * stream.channels * pcm_bits(stream)
                : stream.bit_rate;
        // A stream that does not state its rate is counted at the most
        // DVD-Video allows for its codec.
        if (planned.bit_rate <= 0) planned.bit_rate = stream.codec == "ac3" ? 448'000 : 384'000;
        return planned;
    }
    planned.handling = AudioHandling::encode_ac3;
    // Mono and stereo stay as they are; anything wider becomes 5.1.
    planned.channels = stream.channels <= 2 ? std::max(stream.channels, 1) : kAc3MostChannels;
    const int kbps = ac3_kbps > 0 ? ac3_kbps : default_ac3_kbps(planned.channels);
    planned.bit_rate = static_cast<std::int64_t>(kbps) * 1000;
    return planned;
}

std::int64_t total_audio_bitrate(const AudioPlan& plan) {
    std::int64_t total = 0;
    for (const PlannedAudio& track : plan.tracks) total += track.bit_rate;
    return total;
}

std::string audio_track_text(const PlannedAudio& t) {
    const SourceAudioStream& s = t.source;
    std::string text = codec_label(s.codec);
    text.append(" ").append(std::to_string(s.sample_rate)).append(" Hz ");
    text.append(std::to_string(s.channels)).append(" ch");
    // A DVD's LPCM comes in more than one depth.
    if (s.codec == "pcm_dvd") text.append(" ").append(std::to_string(s.bits)).append("-bit");
    if (!s.language.empty()) text.append(" (").append(s.language).append(")");
    if (t.handling == AudioHandling::pass_through) {
        if (t.bit_rate > 0)
            text.append(" ").append(std::to_string(t.bit_rate / 1000)).append(" kbit/s");
        return text.append(t.byte_swapped ? ", passed through as LPCM" : ", passed through");
    }
    text.append(", encoded to AC-3 ").append(std::to_string(t.channels)).append(" ch ");
    text.append(std::to_string(t.bit_rate / 1000)).append(" kbit/s");
    if (t.slowed) text.append(", slowed with the video");
    return text;
}

}  // namespace vomex
