#include "passes/program_stream_stage.h"

#include "mux/program_stream_mux.h"
#include "mux/scratch_video.h"
#include "passes/vbv_model.h"

namespace vomex {

void write_job_program_stream(JobSetup& setup) {
    const EncoderSettings& s = setup.settings;
    if (!s.program_stream) return;
    VideoTrack video;
    video.width = s.width;
    video.height = s.height;
    video.max_bitrate = s.max_bitrate;
    video.vbv_buffer_bits = kVbvBufferBits;
    video.frame_rate_num = s.frame_rate_num;
    video.frame_rate_den = s.frame_rate_den;
    std::vector<MuxAudioTrack> audio;
    write_program_stream(setup.output.file.get(), setup.program_stream_file.get(),
                         setup.output.path, video,
                         startup_delay_ticks(kVbvBufferBits, s.max_bitrate), audio);
    restore_program_stream(setup.output, setup.program_stream_file);
}

}  // namespace vomex
