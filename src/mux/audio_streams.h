// The audio streams of a media file as libavformat finds them, for choosing
// what a program stream carries. Reads only the file's header and first
// packets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vomex {

struct SourceAudioStream {
    int index = 0;        // the container's stream index
    int number = 0;       // 1-based among the file's audio streams, as -audio counts them
    std::string codec;    // libavcodec's name: ac3, mp2, aac, vorbis, pcm_s16le, ...
    int sample_rate = 0;  // Hz
    int channels = 0;
    int bits = 0;               // per sample, for PCM; 0 when the file does not say
    std::int64_t bit_rate = 0;  // bit/s; 0 when the file does not say
    std::string language;       // ISO 639 from the stream's metadata, or empty
    // Seconds on the file's clock; start is 0 and duration negative when the
    // file does not say.
    double start_seconds = 0.0;
    double duration_seconds = -1.0;
};

struct AudioListing {
    bool opened = false;
    std::string error;  // why the file could not be read
    std::vector<SourceAudioStream> streams;
    // The first video stream's start and end on the file's clock, in
    // seconds, and the byte its first packet begins at; -1 when unknown.
    double video_start_seconds = -1.0;
    double video_end_seconds = -1.0;
    std::int64_t video_position = -1;
};

AudioListing list_audio_streams(const std::string& path);

// A file whose audio continues the one before it (a .d2v project's next
// file), and what is added to its time stamps to put them on the first
// file's clock.
struct AudioFilePart {
    std::string path;
    double offset_seconds = 0.0;
};

}  // namespace vomex
