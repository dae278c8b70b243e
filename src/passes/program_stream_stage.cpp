#include "passes/program_stream_stage.h"

#include <memory>

#include "mux/ac3_audio.h"
#include "mux/audio_demuxer.h"
#include "mux/passthrough_audio.h"
#include "mux/program_stream_mux.h"
#include "mux/scratch_video.h"
#include "passes/vbv_model.h"

namespace vomex {
namespace {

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
    demuxer = std::make_unique<AudioDemuxer>(plan.path, indexes);
    const AudioWindow window{plan.video_start_seconds, plan.video_seconds};
    for (const PlannedAudio& t : plan.tracks) {
        MuxAudioTrack track;
        track.language = t.source.language;
        if (t.handling == AudioHandling::pass_through) {
            auto source = std::make_unique<PassThroughAudio>(*demuxer, t.source.index, window);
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

void write_job_program_stream(JobSetup& setup) {
    const EncoderSettings& s = setup.settings;
    if (!s.program_stream) return;
    std::unique_ptr<AudioDemuxer> demuxer;
    std::vector<MuxAudioTrack> audio = audio_tracks_of(setup.audio, demuxer);
    write_program_stream(setup.output.file.get(), setup.program_stream_file.get(),
                         setup.output.path, video_track_of(s),
                         startup_delay_ticks(kVbvBufferBits, s.max_bitrate), audio);
    restore_program_stream(setup.output, setup.program_stream_file);
}

}  // namespace vomex
