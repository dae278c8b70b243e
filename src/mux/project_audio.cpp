#include "mux/project_audio.h"

#include <cmath>

namespace vomex {
namespace {

// A file cut from a title at any byte may start with the last B pictures of
// a group, shown before the last picture of the file before it: its first
// time stamp lies a few pictures from where that file ended.
constexpr double kRunOnSeconds = 0.25;
// A project's index line starts at a packet: the pack header before it.
constexpr std::int64_t kPackBytes = 2048;

bool same_streams(const AudioListing& a, const AudioListing& b) {
    if (a.streams.size() != b.streams.size()) return false;
    for (std::size_t i = 0; i < a.streams.size(); ++i) {
        const SourceAudioStream& x = a.streams[i];
        const SourceAudioStream& y = b.streams[i];
        if (x.index != y.index || x.codec != y.codec || x.sample_rate != y.sample_rate ||
            x.channels != y.channels) {
            return false;
        }
    }
    return true;
}

// The project reads the file's video from its first picture.
bool read_from_start(const ProjectAudioFile& f) {
    return f.listing.video_start_seconds >= 0.0 && f.listing.video_position >= 0 &&
           f.part.first_position <= f.listing.video_position + kPackBytes;
}

}  // namespace

ProjectAudio plan_project_audio(const std::vector<ProjectAudioFile>& files, double frame_period) {
    ProjectAudio plan;
    if (files.empty()) return plan;
    for (const ProjectAudioFile& f : files) {
        if (!f.listing.opened) {
            plan.refusal = "can't read the audio of " + f.path + ", " + f.listing.error;
            return plan;
        }
        if (!same_streams(files.front().listing, f.listing)) {
            plan.refusal = f.path + " has other audio streams than " + files.front().path +
                           ", so the project's audio is no one stream (-audiofile gives it)";
            return plan;
        }
    }
    plan.listing = files.front().listing;
    if (plan.listing.streams.empty()) return plan;
    const ProjectAudioFile& first = files.front();
    if (!read_from_start(first) || first.part.first_frame != 0) {
        plan.refusal = "the project starts inside " + first.path +
                       ", so its audio's sync can't be kept (-audiofile gives the audio)";
        return plan;
    }
    plan.first_frame_seconds = first.listing.video_start_seconds;
    std::vector<double> offsets = {0.0};
    for (std::size_t k = 1; k < files.size(); ++k) {
        const ProjectAudioFile& f = files[k];
        const double expected = plan.first_frame_seconds + f.part.first_frame * frame_period;
        if (f.part.first_frame < 0 || f.listing.video_start_seconds < 0.0) {
            plan.refusal = "the project shows no picture of " + f.path +
                           " with a time stamp, so its audio can't be placed";
            return plan;
        }
        const double before_end = files[k - 1].listing.video_end_seconds;
        double offset = offsets.back();
        if (before_end < 0.0 ||
            std::fabs(f.listing.video_start_seconds - before_end) > kRunOnSeconds) {
            if (!read_from_start(f)) {
                plan.refusal = "the time stamps start again in " + f.path +
                               ", which the project reads from inside, so its audio's sync "
                               "can't be kept (-audiofile gives the audio)";
                return plan;
            }
            offset = expected - f.listing.video_start_seconds;
        }
        offsets.push_back(offset);
        plan.following.push_back({f.path, offset});
    }
    // Each stream reaches from its start in the first file to its end in the
    // last, on the first file's clock.
    const ProjectAudioFile& last = files.back();
    for (std::size_t i = 0; i < plan.listing.streams.size(); ++i) {
        const SourceAudioStream& end = last.listing.streams[i];
        SourceAudioStream& s = plan.listing.streams[i];
        if (end.duration_seconds < 0.0) {
            s.duration_seconds = -1.0;
            continue;
        }
        s.duration_seconds =
            end.start_seconds + end.duration_seconds + offsets.back() - s.start_seconds;
    }
    return plan;
}

}  // namespace vomex
