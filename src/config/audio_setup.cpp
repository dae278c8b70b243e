/*
 * Plans the audio of a program stream and then makes the video rate leave space for it.
 * settle_program_stream runs plan_job_audio, which picks the audio source, lists its streams,
 * places the encoded range on the audio's clock, and turns each chosen stream into a track checked
 * against that range. The tracks' total rate then gives the room left for video, and a higher
 * video maximum is lowered to it. A refusal comes back as a status code, in most cases with its
 * wording in notes.detail, while notes.warn reports what does not stop the job.
 */
#include "config/audio_setup.h"

#include <algorithm>
#include <cstdio>

#include "config/settings_derivation.h"
#include "config/setup_status.h"
#include "mux/mux_rate_budget.h"
#include "mux/project_audio.h"

namespace vomex {
namespace {

// -audio none asks for nothing an elementary stream lacks.
bool audio_asked_for(const EncoderSettings& s) {
    return s.audio_file_given || !s.audio_streams.empty();
}

// Rounds to two decimals, so 1.5 gives "1.50 s"; snprintf cuts a longer text to the buffer.
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

std::string ac3_rates_text() {
    std::string text;
    for (const int kbps : kAc3RatesKbps) {
        if (!text.empty()) text += ", ";
        text += std::to_string(kbps);
    }
    return text;
}

// The streams -audio names, or all of them up to DVD-Video's limit.
int choose_streams(const EncoderSettings& s, const AudioListing& listing,
                   std::vector<SourceAudioStream>& chosen, SetupNotes& notes) {
    const int count = static_cast<int>(listing.streams.size());
    if (s.audio_streams.empty()) {
        // An empty listing passes through here as an empty choice with kSetupOk, which later means
        // a program stream without audio.
        chosen.assign(listing.streams.begin(),
                      listing.streams.begin() + std::min(count, kDvdAudioStreams));
        if (count > kDvdAudioStreams) {
            notes.warn("the audio has " + std::to_string(count) +
                       " streams, DVD-Video carries 8: streams 1 to 8 kept (-audio chooses)");
        }
        return kSetupOk;
    }
    if (static_cast<int>(s.audio_streams.size()) > kDvdAudioStreams) {
        notes.detail = ": -audio names " + std::to_string(s.audio_streams.size()) +
                       " streams, DVD-Video carries at most 8";
        return kStatusAudioNotForDvd;
    }
    for (const int number : s.audio_streams) {
        if (number > count) {
            notes.detail = ": -audio asks for stream " + std::to_string(number) +
                           ", the audio has " + std::to_string(count);
            return kStatusAudioNotForDvd;
        }
        // Stream numbers count from 1, so stream 3 is element 2. The order given and any repeats
        // carry over to the tracks.
        chosen.push_back(listing.streams[static_cast<std::size_t>(number - 1)]);
    }
    return kSetupOk;
}

// A stream that covers only part of the range: refused when it holds none
// of it, else said.
int check_coverage(const PlannedAudio& t, const AudioPlan& plan, SetupNotes& notes) {
    const SourceAudioStream& a = t.source;
    // Both ends are measured from the first encoded frame. A stream starting at 10 s and lasting 5
    // s, against a range starting at 12 s, gives start -2 and end 3. A negative duration means the
    // length is unknown: the stream is taken to reach the end of the range, so no early-end
    // warning follows.
    const double start = a.start_seconds - plan.video_start_seconds;
    const double end = a.duration_seconds < 0 ? plan.video_seconds : start + a.duration_seconds;
    const std::string name = "audio stream " + std::to_string(a.number);
    if (end <= 0.0 || start >= plan.video_seconds) {
        notes.detail = ": " + name + " holds nothing of the frames encoded";
        return kStatusAudioNotForDvd;
    }
    const bool encoded = t.handling == AudioHandling::encode_ac3;
    constexpr double kSlack = 0.5;  // seconds: container lengths are rounded
    if (start > kSlack) {
        notes.warn(name + " starts " + seconds_text(start) +
                   " after the first frame: silent until then");
    }
    // With 60 s of video, an end at 59.6 s is within the slack and passes silently; one at 59.4 s
    // is reported as 0.60 s short.
    if (end < plan.video_seconds - kSlack) {
        notes.warn(
            name + " ends " + seconds_text(plan.video_seconds - end) +
            " before the last frame: " + (encoded ? "padded with silence" : "silent after it"));
    }
    return kSetupOk;
}

// A project's files as one audio: the first file's streams, the files that
// follow it and the project's first frame on the first file's clock.
int list_project_audio(const SourceInfo& info, AudioPlan& plan, double& first_frame_seconds,
                       AudioListing& listing, SetupNotes& notes) {
    std::vector<ProjectAudioFile> files;
    for (const ListedFilePart& part : info.listed_parts) {
        files.push_back({part.path, list_audio_streams(part.path), part});
    }
    const double frame_period =
        static_cast<double>(info.frame_rate_den) / static_cast<double>(info.frame_rate_num);
    ProjectAudio project = plan_project_audio(files, frame_period);
    if (!project.refusal.empty()) {
        notes.detail = ": " + project.refusal;
        return kStatusAudioNotForDvd;
    }
    // Without any parts, plan.path keeps the input path that plan_job_audio stored before the
    // call.
    if (!files.empty()) plan.path = files.front().path;
    plan.following = std::move(project.following);
    first_frame_seconds = project.first_frame_seconds;
    listing = std::move(project.listing);
    return kSetupOk;
}

}  // namespace

int plan_job_audio(const EncoderSettings& s, const SourceInfo& info, AudioPlan& plan,
                   SetupNotes& notes) {
    // Starts from an empty plan, so the early kSetupOk returns below mean "no audio" and nothing
    // survives from an earlier call.
    plan = AudioPlan{};
    if (!s.program_stream) {
        return audio_asked_for(s) ? kStatusAudioNeedsProgramStream : kSetupOk;
    }
    // Tested ahead of audio_none, so a rate outside the AC-3 list is refused even when no audio is
    // wanted.
    if (s.audio_kbps_given && std::find(kAc3RatesKbps.begin(), kAc3RatesKbps.end(), s.audio_kbps) ==
                                  kAc3RatesKbps.end()) {
        notes.detail = ": " + std::to_string(s.audio_kbps) + ", AC-3 on DVD takes " +
                       ac3_rates_text() + " kbit/s";
        return kStatusBadAudioKbps;
    }
    if (s.audio_none) return kSetupOk;
    // A media file and a project's files have audio of their own; a .y4m or a
    // script gets it from -audiofile.
    const bool project = !s.audio_file_given && s.input_kind == InputKind::d2v;
    if (!s.audio_file_given && s.input_kind != InputKind::media_file && !project) return kSetupOk;
    plan.path = s.audio_file_given ? s.audio_file : s.input_path;
    // For a project this is a placeholder that list_project_audio replaces with the first frame's
    // time on the first file's clock.
    double first_frame_seconds = s.audio_file_given ? 0.0 : info.first_frame_seconds;
    AudioListing listing;
    if (project) {
        if (const int status = list_project_audio(info, plan, first_frame_seconds, listing, notes);
            status != kSetupOk) {
            return status;
        }
    } else {
        listing = list_audio_streams(plan.path);
    }
    // A file named for its audio has to open and hold a stream. An input's own lack of audio is
    // accepted, unless -audio asked for streams, which the next test refuses.
    if (s.audio_file_given && (!listing.opened || listing.streams.empty())) {
        notes.detail = ": " + plan.path + (listing.opened ? " has no audio" : ", " + listing.error);
        return kStatusAudioFileOpen;
    }
    if (!s.audio_streams.empty() && listing.streams.empty()) {
        notes.detail = ": -audio asks for streams, " + plan.path + " has no audio";
        return kStatusAudioNotForDvd;
    }
    // The range's first frame on the audio's clock: the input's own, or, for
    // a separate file, one whose time 0 is the input's first frame.
    const double frame_period =
        static_cast<double>(info.frame_rate_den) / static_cast<double>(info.frame_rate_num);
    // At 25 frames/s, a first frame at 0.5 s and start_frame 250 give 0.5 + 250 * 0.04 = 10.5 s.
    // These times must be set before check_coverage reads them.
    plan.video_start_seconds = first_frame_seconds + s.start_frame * frame_period;
    plan.video_seconds = s.frame_count / s.frame_rate;
    // Source frame rate over the settings' rate: 24000/1001 encoded as 25/1 gives about 0.959.
    // Multiplying crosswise before the one division makes equal rates come out as exactly 1.0,
    // which the comparison with 1.0 below relies on.
    plan.stretch = (static_cast<double>(info.frame_rate_num) * s.frame_rate_den) /
                   (static_cast<double>(info.frame_rate_den) * s.frame_rate_num);
    std::vector<SourceAudioStream> chosen;
    if (const int status = choose_streams(s, listing, chosen, notes); status != kSetupOk) {
        return status;
    }
    for (const SourceAudioStream& stream : chosen) {
        // A rate of 0 tells plan_audio_stream that the user gave none.
        PlannedAudio track =
            plan_audio_stream(stream, s.audio_kbps_given ? s.audio_kbps : 0, plan.stretch != 1.0);
        if (const int status = check_coverage(track, plan, notes); status != kSetupOk) {
            return status;
        }
        plan.tracks.push_back(std::move(track));
    }
    return kSetupOk;
}

int settle_program_stream(EncoderSettings& s, const SourceInfo& info, AudioPlan& plan,
                          SetupNotes& notes) {
    // Cleared first so that settling the same settings again does not pile up lines or keep an old
    // audio rate.
    s.audio_lines.clear();
    s.program_audio_bit_rate = 0;
    if (const int status = plan_job_audio(s, info, plan, notes); status != kSetupOk) return status;
    if (!s.program_stream) return kSetupOk;
    int number = 0;
    for (const PlannedAudio& track : plan.tracks) {
        // The first number counts the tracks in the output, the second is the stream's number in
        // its source; choosing only stream 3 gives "audio 1: stream 3".
        s.audio_lines.push_back("audio " + std::to_string(++number) + ": stream " +
                                std::to_string(track.source.number) + ", " +
                                audio_track_text(track));
    }
    if (plan.tracks.empty()) s.audio_lines.push_back("audio: none");
    s.program_audio_bit_rate = total_audio_bitrate(plan);
    const std::int64_t room = video_bitrate_room(s.program_audio_bit_rate);
    // The order matters: the maximum drops first, the average is then capped by it, and the
    // minimum is derived last from both. With room for 9,000,000 bit/s, a maximum of 9,800,000
    // becomes 9,000,000; an average of 9,500,000 follows it down, while one of 6,000,000 stays.
    if (s.max_bitrate > room) {
        s.max_bitrate = static_cast<std::int32_t>(room);
        s.audio_lines.push_back("video maximum held to " + std::to_string(room / 1000) +
                                " kbit/s: the 10.08 Mbit/s DVD mux rate less " +
                                std::to_string(s.program_audio_bit_rate / 1000) +
                                " kbit/s of audio and the packing");
        if (s.bitrate > s.max_bitrate) s.bitrate = s.max_bitrate;
        s.min_bitrate = minimum_bitrate(s.bitrate, s.max_bitrate);
    }
    return kSetupOk;
}

}  // namespace vomex
