// The status window on a terminal, drawn in place with ncurses: the frames of
// the window (arguments passed, files, encoder settings, encoding statistics,
// the preview), the progress bar, the status text and the status line, kept
// current at most ten times a second; a compact layout when the terminal is
// too small. Keys: s suspend/resume, q or Esc exit (the quit question as a
// y/N prompt), a about, p preview on/off, 1-5 and +/- zoom.
//
// Threading: all screen work happens on the view's own thread; the model's
// notifications only mark the screen out of date. The quit question is asked
// on the main thread, which waits for the answer the view's thread reads.
// The terminal is given back as it was by close(), which the main loop calls
// on every way out, and by the destructor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/event_queue.h"
#include "app/status_view.h"
#include "app/status_window.h"

namespace vomex {

class TerminalStatusView final : public StatusView {
  public:
    // The view on the controlling terminal, or nullptr when there is none to
    // draw on (no terminal, TERM unset or "dumb", ncurses refused it).
    static std::unique_ptr<TerminalStatusView> open(StatusWindow& window, EventQueue& queue);

    ~TerminalStatusView() override;
    TerminalStatusView(const TerminalStatusView&) = delete;
    TerminalStatusView& operator=(const TerminalStatusView&) = delete;

    void text_changed(int control_id, std::string_view text) override;
    void value_changed(int control_id, int value) override;
    void preview_changed() override;
    bool ask_quit() override;
    void show_about() override;
    DisplayPacing pacing() const override { return DisplayPacing::timed; }
    void close() override;

    // A termination signal: a pending quit question counts as answered yes.
    void termination_requested();

  private:
    enum class Question { none, asking, yes, no };
    struct Screen;

    TerminalStatusView(StatusWindow& window, EventQueue& queue, std::FILE* tty,
                       std::unique_ptr<Screen> screen);
    void run();
    void handle_key(int key);
    void redraw();
    void print_summary();

    StatusWindow& window_;
    EventQueue& queue_;
    std::FILE* tty_;
    std::unique_ptr<Screen> screen_;

    std::atomic<bool> dirty_{true};
    std::atomic<bool> preview_dirty_{true};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> about_open_{false};

    std::mutex question_mutex_;
    std::condition_variable question_changed_;
    Question question_ = Question::none;

    bool closed_ = false;  // main thread only
    std::thread thread_;
};

// Whether the program should draw on the terminal: stderr is one and TERM
// names a terminal that can be drawn on.
bool terminal_view_wanted();

}  // namespace vomex
