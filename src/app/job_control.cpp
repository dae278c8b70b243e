#include "app/job_control.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/controls.h"
#include "app/job_stages.h"
#include "app/plain_status_view.h"
#include "app/preview_controls.h"
#include "app/setup_result.h"
#include "app/shutdown.h"
#include "app/signal_watcher.h"
#include "app/terminal_view.h"
#include "config/command_line.h"
#include "input/decoder_messages.h"

namespace vomex {

namespace {

constexpr int kSettleMs = 100;
constexpr std::size_t kButtonTextRead = 20;

// The termination signal the quit message names.
std::string signal_name(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signal_number);
    }
}

bool take_command(JobState& job, std::int32_t command) {
    std::int32_t expected = command;
    return job.JobCommand.compare_exchange_strong(expected, kCommandNone);
}

}  // namespace

JobControl::JobControl(JobStages stages, EventQueue& queue, Clock& clock, StatusWindow& window,
                       StatusView& view)
    : stages_(std::move(stages)),
      queue_(queue),
      clock_(clock),
      window_(window),
      view_(view),
      display_(window, job_, clock, view.pacing()),
      report_(window, display_, gate_),
      context_{job_, setup_status_, queue_, gate_, report_} {}

JobControl::~JobControl() {
    gate_.terminate();
    worker_.wait();
}

LoopResult JobControl::run() {
    start_up();
    int exit_code = 0;
    for (;;) {
        const Event event = queue_.wait();
        if (event.kind == EventKind::quit) {
            exit_code = event.value;
            break;
        }
        handle_job_state();
        if (event.kind == EventKind::command) {
            switch (event.value) {
                case control::kCancel:
                    quit_sequence(true, "cancel");
                    continue;
                case control::kTerminationSignal:
                    quit_sequence(false, signal_name(event.detail));
                    continue;
                case control::kStatusStreamClosed:
                    quit_sequence(false, "stderr closed");
                    continue;
                default:
                    break;
            }
        }
        dispatch(event);
    }
    view_.close();
    // An abandoned worker may still be inside the frame source: the process
    // ends without releasing it.
    if (!worker_abandoned_) {
        worker_.wait();
        if (closing_message_.empty() && stages_.closing_report) {
            closing_message_ = stages_.closing_report();
        }
        if (stages_.release_source) stages_.release_source();
    }
    return {exit_code, std::move(closing_message_), worker_abandoned_};
}

void JobControl::start_up() {
    window_.attach_view(&view_);
    window_.set_text(control::kZoomField, "1");
    window_.set_range(control::kZoomSpin, 1, 5);
    window_.set_value(control::kZoomSpin, 1);
    window_.check_radio(control::kPreviewOff);
    window_.preview_on.store(0);
    window_.preview_zoom.store(1);
    if (stages_.mark_arguments) stages_.mark_arguments(window_);
    setup_status_.clear();
    job_.SourceReadingEnabled.store(1);
    job_.JobCommand.store(kCommandSetup);
    job_.ExitState.store(kExitRunning);
    queue_.post_wakeup();
}

// Each command is tested again after it has been handled, so a command that a
// worker sets meanwhile is acted on before the current event is dispatched.
void JobControl::handle_job_state() {
    while (take_command(job_, kCommandSetup)) {
        // The setup opens the input and may read all of it to count its frames.
        window_.set_text(control::kJobState, "reading the input");
        if (stages_.setup) stages_.setup(setup_status_, report_);
        worker_.start([this] { run_setup_result(context_, display_); }, WorkerPriority::normal);
        clock_.sleep_ms(kSettleMs);
    }
    while (take_command(job_, kCommandPass1)) start_pass(stages_.pass1, kInvokePass1Error);
    while (take_command(job_, kCommandPass2)) start_pass(stages_.pass2, kInvokePass2Error);
    while (take_command(job_, kCommandFinish)) {
        worker_.wait();
        worker_.start(
            [this] {
                if (stages_.completion) {
                    stages_.completion(context_);
                    return;
                }
                const CompletionOptions options =
                    stages_.completion_options ? stages_.completion_options() : CompletionOptions{};
                NoShutdown none;
                run_completion(context_, options, display_,
                               stages_.shutdown != nullptr ? *stages_.shutdown : none);
            },
            WorkerPriority::normal);
    }
    while (job_.ExitState.load() == kExitRequested) {
        job_.ExitState.store(kExitInProgress);
        clock_.sleep_ms(kSettleMs);
        terminate_worker();
        queue_.post_quit(job_.exit_status.load());
    }
}

void JobControl::start_pass(WorkerBody& body, std::string_view reopen_error) {
    if (job_.ExitState.load() != kExitRunning) return;
    worker_.wait();
    const bool script = stages_.script_in_use && stages_.script_in_use();
    if (script && stages_.reopen_script && stages_.reopen_script() != 0) {
        job_.exit_status.store(kExitStatusSourceReopenFailed);
        display_.countdown(reopen_error);
        job_.ExitState.store(kExitRequested);
        queue_.post_wakeup();
        return;
    }
    worker_.start(
        [this, &body] {
            if (body) body(context_);
        },
        WorkerPriority::lowest);
}

void JobControl::quit_sequence(bool ask, std::string_view reason) {
    const bool running = job_.ExitState.load() == kExitRunning;
    if (running && ask && !view_.ask_quit()) return;
    job_.SourceReadingEnabled.store(0);
    clock_.sleep_ms(kSettleMs);
    const QuitOutput output =
        stages_.discard_unfinished ? stages_.discard_unfinished() : QuitOutput{};
    // A stream put in place first is a finished job, whose status the pass
    // stored before it did so.
    if (running && !output.finished) job_.exit_status.store(kExitStatusUserQuit);
    // A job that had already failed or finished has said what it had to.
    if (running) {
        closing_message_ = "quit (" + std::string(reason) +
                           "): " + (output.text.empty() ? "the encode stopped" : output.text);
        // Where nobody sees standard error any more (a hang-up, a closed pipe)
        // the log is the only record of why the job ended.
        if (stages_.log_quit) stages_.log_quit(closing_message_);
    }
    job_.JobCommand.store(kCommandNone);
    terminate_worker();
    queue_.post_quit(job_.exit_status.load());
}

// Never kills a thread: the gate shuts so the worker stops at its next
// checkpoint, and a worker that has not returned is left to the end of the
// process.
void JobControl::terminate_worker() {
    const bool running = worker_.running();
    gate_.terminate();
    if (running) {
        worker_abandoned_ = true;
    } else {
        worker_.wait();
    }
}

void JobControl::dispatch(const Event& event) {
    if (event.kind != EventKind::command) return;
    switch (event.value) {
        case control::kExitButton:
            quit_sequence(true, "exit button");
            return;
        case control::kSuspendButton:
            toggle_suspend();
            return;
        case control::kAboutButton:
            view_.show_about();
            return;
        default:
            handle_preview_control(window_, event.value);
            return;
    }
}

void JobControl::toggle_suspend() {
    std::string text = window_.text(control::kSuspendButton);
    if (text.size() > kButtonTextRead) text.resize(kButtonTextRead);
    const std::string_view read = text;
    if (read.starts_with(kSuspendText)) {
        window_.set_text(control::kSuspendButton, kResumeText);
        state_before_suspend_ = window_.text(control::kJobState);
        window_.set_text(control::kJobState, "suspended");
        gate_.suspend();
    } else if (read.starts_with(kResumeText)) {
        window_.set_text(control::kSuspendButton, kSuspendText);
        gate_.resume();
        window_.set_text(control::kJobState, state_before_suspend_);
    }
}

namespace {

int run_program(int argc, char** argv) {
    const CapturedArguments arguments = capture_arguments(argc, argv);
    if (arguments.help_requested || arguments.version_requested) {
        const std::string text =
            arguments.help_requested ? command_line_help() : std::string(version_text());
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (!arguments.help_requested) std::fputc('\n', stdout);
        return std::fflush(stdout) == 0 ? kExitStatusFinished : kExitStatusWriteFailed;
    }
    EventQueue queue;
    QuitSignal quit;
    // Before any other thread exists, so that only the watcher takes the signals.
    SignalWatcher signals(queue, &quit);
    SystemClock clock;
    SystemShutdown shutdown;
    StatusWindow window;
    // On a terminal the window is drawn in place; anywhere else it is told in
    // plain lines.
    std::unique_ptr<TerminalStatusView> terminal =
        terminal_view_wanted() ? TerminalStatusView::open(window, queue) : nullptr;
    PlainStatusView plain(stderr);
    plain.on_stream_closed([&queue, &quit] {
        queue.post_command(control::kStatusStreamClosed);
        quit.raise();
    });
    StatusView& view = terminal ? static_cast<StatusView&>(*terminal) : plain;
    if (terminal) silence_decoder_library_messages();
    if (terminal) signals.on_signal([t = terminal.get()] { t->termination_requested(); });
    JobControl control(make_job_stages(argc, argv, window, shutdown, quit), queue, clock, window,
                       view);
    const LoopResult result = control.run();
    signals.on_signal(nullptr);
    // Once the window is gone, so that it stays on the terminal.
    if (!result.closing_message.empty()) {
        std::fprintf(stderr, "%s\n", result.closing_message.c_str());
    }
    if (result.worker_abandoned) {
        // Terminating the worker: the file work is done, nothing waits for it.
        std::fflush(nullptr);
        std::_Exit(result.exit_code);
    }
    return result.exit_code;
}

}  // namespace

int run_vomex(int argc, char** argv) {
    try {
        return run_program(argc, argv);
    } catch (const std::exception& error) {
        // The terminal has been given back while the exception left the
        // program's scope.
        std::fprintf(stderr, " ERROR, %s\n", error.what());
        return kExitStatusInternalError;
    }
}

}  // namespace vomex
