#include "app/plain_status_view.h"

#include <cerrno>
#include <utility>

#include "app/controls.h"
#include "app/status_window.h"

namespace vomex {

namespace {

std::string_view trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

}  // namespace

PlainStatusView::PlainStatusView(std::FILE* out) : out_(out) {
    status_line_.reserve(256);
    for (std::string* figure : {&frames_coded_, &current_fps_, &time_left_, &average_bitrate_}) {
        figure->reserve(32);
    }
}

void PlainStatusView::line(std::string_view a, std::string_view b) {
    if (closed_) return;
    errno = 0;
    if (!a.empty()) std::fwrite(a.data(), 1, a.size(), out_);
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
    if (std::ferror(out_) != 0 && errno == EPIPE) {
        closed_ = true;
        if (stream_closed_) stream_closed_();
    }
}

void PlainStatusView::text_changed(int control_id, std::string_view text) {
    switch (control_id) {
        case control::kStatusLine: {
            // Keep the leading blanks the texts are made with; drop the padding.
            const std::size_t last = text.find_last_not_of(' ');
            const std::string_view shown =
                last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
            if (shown.empty() || shown == status_line_) return;
            status_line_.assign(shown);
            line(shown);
            return;
        }
        case control::kPassText:
            percent_ = 0;
            frames_coded_.clear();
            current_fps_.clear();
            time_left_.clear();
            average_bitrate_.clear();
            line(trimmed(text));
            return;
        case control::kFramesToEncode:
            line(trimmed(text));
            return;
        case control::kFramesCoded:
            frames_coded_.assign(trimmed(text));
            return;
        case control::kCurrentFps:
            current_fps_.assign(trimmed(text));
            return;
        case control::kJobTimeLeft:
            time_left_.assign(trimmed(text));
            return;
        case control::kAverageBitrate:
            average_bitrate_.assign(trimmed(text));
            return;
        case control::kPass1Time:
            line("time pass 1: ", trimmed(text));
            return;
        case control::kPass2Time:
            line("time pass 2: ", trimmed(text));
            return;
        case control::kTotalTime:
            line("time total: ", trimmed(text));
            return;
        case control::kSummary:
            line(text);
            return;
        default:
            return;
    }
}

void PlainStatusView::value_changed(int control_id, int value) {
    if (control_id == control::kProgressBar) percent_ = value;
    if (control_id == control::kProgressTick) progress_line(percent_);
}

// The intermediate pass codes no frames: its lines carry the percentage alone.
void PlainStatusView::progress_line(int percent) {
    char text[64];
    std::snprintf(text, sizeof text, "progress %3d%%", percent);
    std::string out = text;
    if (!frames_coded_.empty()) out.append(", frames ").append(frames_coded_);
    if (!current_fps_.empty()) out.append(", ").append(current_fps_).append(" fps");
    if (!time_left_.empty()) out.append(", ").append(time_left_).append(" left");
    if (!average_bitrate_.empty()) out.append(", ").append(average_bitrate_).append(" kbit/s");
    line(out);
}

void PlainStatusView::show_about() {
    line(kAboutCaption, std::string("\n").append(kAboutText));
}

}  // namespace vomex
