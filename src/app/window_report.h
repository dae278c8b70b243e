// The status window as the encoder reports into it: turns the typed values of
// the setup and the passes into the controls' texts as the window shows them.
// Error countdowns requested through it run on the calling worker and pass the
// worker gate every second.
#pragma once

#include <string>

#include "app/countdown.h"
#include "app/status_window.h"
#include "config/setup_report.h"
#include "passes/job_state.h"
#include "passes/status_report.h"

namespace vomex {

// Seconds as "hh:mm:ss": hours right-aligned in two positions, minutes and
// seconds with leading zeros; negative values show as 0.
std::string format_duration(int seconds);

// Percentage as three characters and "%", e.g. " 42%".
std::string format_percent(int percent);

class WindowReport final : public StatusReport, public SetupReport {
  public:
    WindowReport(StatusWindow& window, ErrorDisplay& display, WorkerGate& gate)
        : window_(window), display_(display), gate_(gate) {}

    // SetupReport.
    void settings_in_effect(const EncoderSettings& settings) override;
    void preview_requested() override;
    void setup_warning(std::string_view text) override;

    // StatusReport.
    void pass_started(PassKind kind, int frames_to_encode) override;
    void group_finished(const GroupReport& group) override;
    void intermediate_progress(int percent) override;
    void pass_finished(int pass, int elapsed_seconds) override;
    void encode_finished(int total_seconds) override;
    void job_summary(const JobSummary& summary) override;
    bool fatal_error(std::string_view message) override;
    bool preview_on() const override;
    void preview_picture(const PreviewPicture& picture) override;

    // Both.
    void status_message(std::string_view text) override;

  private:
    static constexpr std::string_view kPreviewFileError = " ERROR, can't write preview file";

    StatusWindow& window_;
    ErrorDisplay& display_;
    WorkerGate& gate_;
    bool preview_file_failed_ = false;  // used by the pass worker only
    int progress_reports_ = 0;          // likewise
};

}  // namespace vomex
