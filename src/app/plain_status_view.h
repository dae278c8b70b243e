// The status window for a log, a pipe or CI: plain lines, no cursor movement,
// no colours. It prints the status line whenever it changes (whole: only the
// window's status line cuts), each pass's name, the frame count, a progress
// line each time one is due (about once a second and at each pass's end) with
// the frames coded, the speed over the last few seconds, the time left for the
// whole job and, where the pass knows it, the average bitrate, e.g.
// "progress  P%, frames N, F fps, H:MM:SS left, R kbit/s", the pass
// times and the job's summary. It never asks: quitting there comes from a
// termination signal.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "app/status_view.h"

namespace vomex {

class PlainStatusView final : public StatusView {
  public:
    explicit PlainStatusView(std::FILE* out);

    void text_changed(int control_id, std::string_view text) override;
    void value_changed(int control_id, int value) override;
    bool ask_quit() override { return true; }
    void show_about() override;
    DisplayPacing pacing() const override { return DisplayPacing::immediate; }

    // Called once, on the writing thread (with the model's lock held), when a
    // line finds its stream closed by the reader (EPIPE): nobody follows the
    // job any more. Set before the view is in use.
    void on_stream_closed(std::function<void()> listener) { stream_closed_ = std::move(listener); }

  private:
    void line(std::string_view a, std::string_view b = {});

    std::FILE* out_;
    void progress_line(int percent);

    std::function<void()> stream_closed_;
    bool closed_ = false;

    std::string status_line_;
    // The figures of the pass's last group, for its progress lines.
    std::string frames_coded_;
    std::string current_fps_;
    std::string time_left_;
    std::string average_bitrate_;
    int percent_ = 0;
};

}  // namespace vomex
