// The encoder's StatusSink, writing into the status window model. Error
// countdowns requested through it run on the calling worker and pass the
// worker gate every second.
#pragma once

#include "app/countdown.h"
#include "app/status_window.h"
#include "passes/status_sink.h"

namespace vomex {

class WindowSink final : public StatusSink {
  public:
    WindowSink(StatusWindow& window, ErrorDisplay& display, WorkerGate& gate)
        : window_(window), display_(display), gate_(gate) {}

    void set_text(int control_id, std::string_view text) override {
        window_.set_text(control_id, text);
    }
    void set_value(int control_id, int value) override { window_.set_value(control_id, value); }
    bool show_error_countdown(std::string_view message) override {
        return display_.countdown(message, &gate_);
    }
    void show_error_line(std::string_view text) override { display_.plain_line(text); }

  private:
    StatusWindow& window_;
    ErrorDisplay& display_;
    WorkerGate& gate_;
};

}  // namespace vomex
