// What the passes report while they work, as typed values: which pass runs,
// the figures after every group, the pass times, status messages, fatal
// errors and preview pictures. The application turns them into what the user
// sees; nothing below it knows how, or whether, they are shown.
//
// Threading: called from the one pass worker that runs at a time. An
// implementation must not block except in fatal_error, which shows the error
// for as long as the display wants.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "passes/progress_output.h"

namespace vomex {

enum class PassKind {
    first_of_two,        // pass 1 of a two-pass encode
    constant_quantizer,  // the one-pass constant-quantizer encode
    maximum_bitrate_cq,  // the one-pass constant quantizer with the maximum-bitrate check
    intermediate,        // the bit allocation between the passes
    second_of_two,       // pass 2 of a two-pass encode
};

// Bitrates of single groups in bit/s, and the average of the pass so far.
struct GroupBitrates {
    std::int32_t current = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    int average_kbps = 0;
};

// VBV underflows detected and fixed so far in the pass.
struct VbvCounters {
    int underflows = 0;
    int fixed = 0;
};

// The shape of the last group: its length, B-pictures between references
// (0: none) and whether it is closed.
struct GopShape {
    int length = 0;
    int b_pictures = 0;
    bool closed = false;
};

// The figures of a pass after one of its groups has been accepted.
struct GroupReport {
    int pictures_coded = 0;  // in this pass
    int i_pictures = 0;
    int p_pictures = 0;
    int b_pictures = 0;
    int current_fps = 0;        // frames per second of the last group
    float pass_seconds = 0.0f;  // elapsed time of the pass so far
    int time_left_seconds = 0;  // estimated time left in the pass
    int percent = 0;            // of the pass's frames coded, 0 ... 100
    // Only where the pass knows them: the one-pass modes and pass 2.
    std::optional<GroupBitrates> bitrates;
    // Only in the passes that run the VBV check.
    std::optional<VbvCounters> vbv;
    GopShape gop;
    // The job's progress as a user reads it (passes/progress_meter.h).
    double recent_fps = 0.0;        // frames per second over the last few seconds
    int job_time_left_seconds = 0;  // estimated, for every pass still to run
    // A progress report is due: about once a second, and at the pass's end.
    bool progress_due = false;
};

// A 4:2:0 picture: width x height luma samples, chroma planes half as wide and
// half as high, each row pitch equal to its plane's width. Valid only during
// the call it is handed to.
struct PreviewPicture {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    int width = 0;
    int height = 0;
};

class StatusReport {
  public:
    virtual ~StatusReport() = default;

    // A pass begins; frames_to_encode is the range's frame count (not given
    // for the intermediate pass).
    virtual void pass_started(PassKind kind, int frames_to_encode) = 0;
    virtual void group_finished(const GroupReport& group) = 0;
    // The intermediate pass's progress: 25, 50 and 75 percent.
    virtual void intermediate_progress(int percent) = 0;
    // Elapsed seconds of pass 1 or pass 2, suspensions left out, at its end.
    virtual void pass_finished(int pass, int elapsed_seconds) = 0;
    // Elapsed seconds of the whole encode, suspensions left out, at its end.
    virtual void encode_finished(int total_seconds) = 0;
    // The job has finished and its stream is in place: the closing summary.
    virtual void job_summary(const JobSummary&) {}
    // A message for the status line, shown as it is (a frame read error).
    virtual void status_message(std::string_view text) = 0;
    // A failure that ends the job, shown with the error countdown. False when
    // the worker was terminated meanwhile: it must then return at once.
    virtual bool fatal_error(std::string_view message) = 0;

    // Whether the preview is switched on; polled after every group.
    virtual bool preview_on() const = 0;
    virtual void preview_picture(const PreviewPicture& picture) = 0;
};

}  // namespace vomex
