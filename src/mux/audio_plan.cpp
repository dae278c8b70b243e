#include "mux/audio_plan.h"

#include <algorithm>

namespace vomex {
namespace {

constexpr int kAc3MostChannels = 6;

bool is_lpcm(const std::string& codec) {
    return codec == "pcm_s16be";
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
    return upper(codec);
}

}  // namespace

int default_ac3_kbps(int channels) {
    return channels > 2 ? 448 : 192;
}

bool passes_through(const SourceAudioStream& s) {
    if (s.codec == "ac3") return s.sample_rate == kDvdAudioRate && s.channels <= kAc3MostChannels;
    if (s.codec == "mp2") return s.sample_rate == kDvdAudioRate && s.channels <= 2;
    if (is_lpcm(s.codec)) {
        return (s.sample_rate == 48'000 || s.sample_rate == 96'000) && s.channels <= 2;
    }
    return false;
}

PlannedAudio plan_audio_stream(const SourceAudioStream& stream, int ac3_kbps, bool slowed) {
    PlannedAudio planned;
    planned.source = stream;
    planned.channels = stream.channels;
    planned.slowed = slowed;
    if (passes_through(stream) && !slowed) {
        planned.handling = AudioHandling::pass_through;
        planned.bit_rate = is_lpcm(stream.codec) ? static_cast<std::int64_t>(stream.sample_rate) *
                                                       stream.channels * 16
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
    if (!s.language.empty()) text.append(" (").append(s.language).append(")");
    if (t.handling == AudioHandling::pass_through) {
        if (t.bit_rate > 0)
            text.append(" ").append(std::to_string(t.bit_rate / 1000)).append(" kbit/s");
        return text.append(", passed through");
    }
    text.append(", encoded to AC-3 ").append(std::to_string(t.channels)).append(" ch ");
    text.append(std::to_string(t.bit_rate / 1000)).append(" kbit/s");
    if (t.slowed) text.append(", slowed with the video");
    return text;
}

}  // namespace vomex
