// Reads a program stream back through libavformat for the tests: the video
// elementary stream it carries (its packets' bytes, in order), its audio
// streams as stored, whether every packet decodes, and the times of the
// flashes in its pictures and of the beeps in its first audio stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vomex::testing {

struct ProbedAudio {
    std::string codec;  // libavcodec's name: ac3, mp2, pcm_dvd
    int sample_rate = 0;
    int channels = 0;
    std::int64_t bit_rate = 0;
    std::string language;
};

struct ProbedProgramStream {
    bool opened = false;
    std::string error;  // why it could not be read, or the first decoder error
    std::string format;
    std::vector<std::uint8_t> video;  // the video stream's bytes
    std::vector<ProbedAudio> audio;
    // Every audio packet decoded without an error.
    bool audio_decodes = false;
};

ProbedProgramStream probe_program_stream(const std::string& path);

// Seconds (on the stream's clock) at which a picture's mean luma first rises
// above 128 after pictures below it: the flashes.
std::vector<double> flash_times(const std::string& path);

// Seconds at which the first audio stream's level first rises above a tenth
// of full scale after 50 ms below it (from the stream's start on): the beeps'
// onsets.
std::vector<double> beep_times(const std::string& path);

}  // namespace vomex::testing
