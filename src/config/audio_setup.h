// The setup's choice of a program stream's audio: which streams of which
// file (-audio, -audiofile), what is passed through and what encoded to AC-3
// at which rate (-audiokbps), and where the range encoded lies on that file's
// clock. Audio options with an output that is not a program stream are
// refused, as are streams DVD-Video cannot carry.
#pragma once

#include <string>
#include <vector>

#include "config/encoder_settings.h"
#include "config/setup_notes.h"
#include "input/frame_source.h"
#include "mux/audio_plan.h"

namespace vomex {

// Fills `plan` (empty when there is no audio). s needs the frame range, the
// rates and program_stream settled. Returns a setup status; notes.detail
// names the stream or file at fault, notes' warnings the audio that does not
// cover the whole range.
int plan_job_audio(const EncoderSettings& s, const SourceInfo& info, AudioPlan& plan,
                   SetupNotes& notes);

// For a program stream: plans the audio, holds the video's maximum bitrate
// (and an average above it) to what the mux rate leaves beside it, and sets
// program_audio_bit_rate and audio_lines. Elementary streams only have their
// audio options checked.
int settle_program_stream(EncoderSettings& s, const SourceInfo& info, AudioPlan& plan,
                          SetupNotes& notes);

}  // namespace vomex
