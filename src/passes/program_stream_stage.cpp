#include "passes/program_stream_stage.h"

#include <time.h>

#include <cstdio>
#include <memory>

#include "mux/ac3_audio.h"
#include "mux/audio_demuxer.h"
#include "mux/passthrough_audio.h"
#include "mux/program_stream_mux.h"
#include "mux/scratch_video.h"
#include "passes/vbv_model.h"

namespace vomex {
namespace {

// The mux runs on the worker alone, so its own thread's time is its cost.
double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

VideoTrack video_track_of(const EncoderSettings& s) {
    VideoTrack video;
    video.width = s.width;
    video.height = s.height;
    video.max_bitrate = s.max_bitrate;
    video.vbv_buffer_bits = kVbvBufferBits;
    video.frame_rate_num = s.frame_rate_num;
    video.frame_rate_den = s.frame_rate_den;
    return video;
}

// The audio tracks of the plan, read from one demuxer.
std::vector<MuxAudioTrack> audio_tracks_of(const AudioPlan& plan,
                                           std::unique_ptr<AudioDemuxer>& demuxer) {
    std::vector<MuxAudioTrack> tracks;
    if (plan.tracks.empty()) return tracks;
    std::vector<int> indexes;
    for (const PlannedAudio& t : plan.tracks) indexes.push_back(t.source.index);
    demuxer = std::make_unique<AudioDemuxer>(plan.path, indexes, plan.following);
    const AudioWindow window{plan.video_start_seconds, plan.video_seconds, plan.stretch};
    for (const PlannedAudio& t : plan.tracks) {
        MuxAudioTrack track;
        track.language = t.source.language;
        if (t.handling == AudioHandling::pass_through) {
            auto source = std::make_unique<PassThroughAudio>(*demuxer, t.source.index, window,
                                                             t.byte_swapped);
            track.parameters = &source->parameters();
            track.packets = std::move(source);
        } else {
            auto source = std::make_unique<Ac3Audio>(*demuxer, t.source.index, window, t.channels,
                                                     t.bit_rate);
            track.parameters = &source->parameters();
            track.packets = std::move(source);
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

}  // namespace

std::string program_stream_text(const ProgramStreamReport& report) {
    char text[96];
    std::snprintf(text, sizeof text, "program stream: %lld bytes, audio and mux %.2f s CPU",
                  static_cast<long long>(report.bytes), report.cpu_seconds);
    return text;
}

ProgramStreamReport write_job_program_stream(JobSetup& setup) {
    const EncoderSettings& s = setup.settings;
    if (!s.program_stream) return {};
    const double start = thread_cpu_seconds();
    std::unique_ptr<AudioDemuxer> demuxer;
    std::vector<MuxAudioTrack> audio = audio_tracks_of(setup.audio, demuxer);
    const MuxSummary summary = write_program_stream(
        setup.output.file.get(), setup.program_stream_file.get(), setup.output.path,
        video_track_of(s), startup_delay_ticks(kVbvBufferBits, s.max_bitrate), audio);
    restore_program_stream(setup.output, setup.program_stream_file);
    return {summary.bytes, thread_cpu_seconds() - start};
}

}  // namespace vomex
