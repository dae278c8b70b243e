// The audio of the files a .d2v project lists, which are one stream in their
// order: the streams of the first file, read on across the others, with each
// file's time stamps put on the first file's clock. A file whose time stamps
// go on from where the one before it ended (files cut from one title) keeps
// that file's clock; a file whose clock starts again is placed by the frames
// the project shows before it, which holds when the project reads that file
// from its first picture. Anything else is refused, since the audio's sync
// could not be kept.
#pragma once

#include <string>
#include <vector>

#include "input/frame_source.h"
#include "mux/audio_streams.h"

namespace vomex {

struct ProjectAudioFile {
    std::string path;
    AudioListing listing;
    ListedFilePart part;
};

struct ProjectAudio {
    std::string refusal;  // why the audio cannot be kept in sync; empty when it can
    // The first file's streams, their lengths reaching over every file.
    AudioListing listing;
    double first_frame_seconds = 0.0;  // the project's frame 0 on the first file's clock
    std::vector<AudioFilePart> following;
};

ProjectAudio plan_project_audio(const std::vector<ProjectAudioFile>& files, double frame_period);

}  // namespace vomex
