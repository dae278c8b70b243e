#include "app/window_report.h"

#include <cmath>
#include <cstdio>

#include "app/controls.h"
#include "app/settings_texts.h"

namespace vomex {
namespace {

struct PassTexts {
    std::string_view status;  // bottom left
    std::string_view title;   // the statistics frame's title
    std::string_view state;   // the job's state while the pass runs
};

PassTexts pass_texts(PassKind kind) {
    switch (kind) {
        case PassKind::first_of_two:
            return {"pass 1", " encoding statistics pass 1", "pass 1 of 2"};
        case PassKind::constant_quantizer:
            return {"CQ, one pass", " encoding statistics pass 1", "one pass"};
        case PassKind::maximum_bitrate_cq:
            return {"ACQ, one pass (MBR check)", " encoding statistics pass 1", "one pass"};
        case PassKind::intermediate:
            return {"intermediate pass", " encoding statistics intermediate pass",
                    "intermediate pass"};
        case PassKind::second_of_two:
            break;
    }
    return {"pass 2", " encoding statistics pass 2", "pass 2 of 2"};
}

// Counts, speeds and bitrates are right-aligned in the width of a time, so
// that the statistics line up.
constexpr int kFigureWidth = 8;

void set_figure(StatusWindow& window, int control_id, long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%*lld", kFigureWidth, value);
    window.set_text(control_id, text);
}

}  // namespace

std::string format_duration(int seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%2d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

std::string format_percent(int percent) {
    char text[16];
    std::snprintf(text, sizeof text, "%3d%%", percent);
    return text;
}

void WindowReport::settings_in_effect(const EncoderSettings& settings) {
    show_settings(settings, window_);
    window_.preview.configure(settings.aspect_ratio_code, settings.preview_path);
}

void WindowReport::preview_requested() {
    window_.check_radio(control::kPreviewOn);
    window_.preview_on.store(1);
}

// On the status line, where the next message replaces it, and kept whole
// beside it until the next warning, so that it can be read.
void WindowReport::setup_warning(std::string_view text) {
    std::string line = " warning, ";
    line.append(text);
    window_.set_text(control::kStatusLine, line);
    window_.set_text(control::kLastWarning, text);
    std::string all = window_.text(control::kWarnings);
    all.append(text).append("\n");
    window_.set_text(control::kWarnings, all);
}

void WindowReport::status_message(std::string_view text) {
    window_.set_text(control::kStatusLine, text);
}

void WindowReport::pass_started(PassKind kind, int frames_to_encode) {
    const PassTexts texts = pass_texts(kind);
    window_.set_text(control::kPassText, texts.status);
    window_.set_text(control::kStatisticsTitle, texts.title);
    window_.set_text(control::kJobState, texts.state);
    if (kind == PassKind::intermediate) return;
    window_.set_text(control::kFramesToEncode, std::to_string(frames_to_encode) + "  frames");
    // A new pass starts from nothing: the last pass's count and percentage
    // would read as this one's until its first group.
    set_figure(window_, control::kFramesCoded, 0);
    set_figure(window_, control::kCurrentFps, 0);
    window_.set_text(control::kProgressPercent, format_percent(0));
    window_.set_value(control::kProgressBar, 0);
}

// The progress bar is set last: a view that reports progress finds every
// other figure of the group already in place.
void WindowReport::group_finished(const GroupReport& g) {
    StatusWindow& w = window_;
    namespace c = control;
    set_figure(w, c::kFramesCoded, g.pictures_coded);
    set_figure(w, c::kIFrames, g.i_pictures);
    set_figure(w, c::kPFrames, g.p_pictures);
    set_figure(w, c::kBFrames, g.b_pictures);
    // Over the last few seconds: one group's frames over another group's
    // time would jump.
    set_figure(w, c::kCurrentFps, std::lround(g.recent_fps));
    w.set_text(c::kJobTimeLeft, format_duration(g.job_time_left_seconds));
    const long average_fps =
        g.pass_seconds > 0.0f ? std::lround(g.pictures_coded / g.pass_seconds) : 0;
    set_figure(w, c::kAverageFps, average_fps);
    w.set_text(c::kTimeLeft, format_duration(g.time_left_seconds));
    w.set_text(c::kTimeUsed, format_duration(static_cast<int>(std::lround(g.pass_seconds))));
    if (g.bitrates) {
        set_figure(w, c::kCurrentBitrate, g.bitrates->current / 1000);
        set_figure(w, c::kMinimumBitrate, g.bitrates->minimum / 1000);
        set_figure(w, c::kMaximumBitrate, g.bitrates->maximum / 1000);
        set_figure(w, c::kAverageBitrate, g.bitrates->average_kbps);
    }
    if (g.vbv) {
        set_figure(w, c::kVbvUnderflows, g.vbv->underflows);
        set_figure(w, c::kVbvFixed, g.vbv->fixed);
    }
    w.set_text(c::kGopLength, std::to_string(g.gop.length));
    w.set_text(c::kGopBFrames, g.gop.b_pictures > 0 ? std::to_string(g.gop.b_pictures) : "-");
    w.set_text(c::kGopClosed, g.gop.closed ? "closed" : "open");
    w.set_text(c::kProgressPercent, format_percent(g.percent));
    w.set_value(c::kProgressBar, g.percent);
    if (g.progress_due) w.set_value(c::kProgressTick, ++progress_reports_);
}

void WindowReport::intermediate_progress(int percent) {
    window_.set_text(control::kProgressPercent, format_percent(percent));
    window_.set_value(control::kProgressBar, percent);
    window_.set_value(control::kProgressTick, ++progress_reports_);
}

void WindowReport::pass_finished(int pass, int elapsed_seconds) {
    window_.set_text(pass == 1 ? control::kPass1Time : control::kPass2Time,
                     format_duration(elapsed_seconds));
}

void WindowReport::encode_finished(int total_seconds) {
    window_.set_text(control::kTotalTime, format_duration(total_seconds));
}

void WindowReport::job_summary(const JobSummary& summary) {
    window_.set_text(control::kJobState, "finished");
    window_.set_text(control::kSummary, summary_line(summary));
}

bool WindowReport::fatal_error(std::string_view message) {
    return display_.countdown(message, &gate_);
}

bool WindowReport::preview_on() const {
    return window_.preview_on.load() != 0;
}

void WindowReport::preview_picture(const PreviewPicture& picture) {
    if (!window_.preview.draw(picture) && !preview_file_failed_) {
        // Said once: the encode goes on without the file.
        preview_file_failed_ = true;
        status_message(kPreviewFileError);
    }
}

}  // namespace vomex
