// The main loop: one user-interface thread drives the job through JobCommand,
// starting one worker at a time (setup result, pass 1, pass 2, completion), and
// ends the program on ExitState 1 or through the quit sequence.
#pragma once

#include <functional>

#include "app/clock.h"
#include "app/completion.h"
#include "app/countdown.h"
#include "app/event_queue.h"
#include "app/status_window.h"
#include "app/suspend_gate.h"
#include "app/window_report.h"
#include "app/worker.h"
#include "io/output_file.h"
#include "passes/job_state.h"

namespace vomex {

inline constexpr std::string_view kInvokePass1Error = "invoke, pass 1";
inline constexpr std::string_view kInvokePass2Error = "invoke, pass 2";

// The stages of a job. Empty callables do nothing (an empty pass body ends
// without a command; empty statistics hooks mean no statistics file).
struct JobStages {
    // Start-up: marks the arguments given on the command line.
    std::function<void(StatusWindow&)> mark_arguments;
    // The settings setup, on the main thread; leaves its result in the record
    // and reports the settings it shows.
    std::function<void(SetupStatus&, SetupReport&)> setup;
    WorkerBody pass1;
    WorkerBody pass2;
    // The completion thread. When empty, the built-in one runs with the options
    // read as it starts (they exist only after the setup) and this shutdown.
    WorkerBody completion;
    std::function<CompletionOptions()> completion_options;
    Shutdown* shutdown = nullptr;
    // Whether the frame source is an AviSynth script, which is imported again
    // before each pass; the reopen returns 0 on success.
    std::function<bool()> script_in_use;
    std::function<int()> reopen_script;
    // Quit sequence: drops what the unfinished job has written (the staged
    // stream; the statistics file has no name and goes with the process) and
    // says whether the job had finished first and what became of the output,
    // for the quit message. The worker may still be running: nothing it uses
    // may be freed.
    std::function<QuitOutput()> discard_unfinished;
    // Quit sequence, after discard_unfinished: appends the quit message to
    // the log when one is open. The worker may still be writing the log.
    std::function<void(std::string_view)> log_quit;
    // After the last worker has ended: the job's last line when it finished
    // with a fault to report (frames that could not be read); empty if none.
    std::function<std::string()> closing_report;
    // Tear-down: releases the frame source.
    std::function<void()> release_source;
};

struct LoopResult {
    int exit_code = 0;
    // Said on standard error once the window is gone: why a quit ended the
    // job and what became of the output; empty when there is nothing to say.
    std::string closing_message;
    // A worker was still running when the program ended. The process must then
    // end at once, without waiting for it and without returning through
    // anything the worker may still use.
    bool worker_abandoned = false;
};

class JobControl {
  public:
    JobControl(JobStages stages, EventQueue& queue, Clock& clock, StatusWindow& window,
               StatusView& view);
    // Releases a worker still held at the gate and waits for it (tests end
    // this way; the program ends an abandoned worker with the process).
    ~JobControl();
    JobControl(const JobControl&) = delete;
    JobControl& operator=(const JobControl&) = delete;

    // Start-up, the message loop and tear-down; returns the exit code.
    LoopResult run();

    JobState& job() { return job_; }
    bool worker_running() const { return worker_.running(); }
    SetupStatus& setup_status() { return setup_status_; }
    SuspendGate& gate() { return gate_; }
    WorkerContext& worker_context() { return context_; }
    ErrorDisplay& error_display() { return display_; }

  private:
    void start_up();
    void handle_job_state();
    void start_pass(WorkerBody& body, std::string_view reopen_error);
    // ask: the quit question is put while the job is running (the exit
    // button, Esc); a termination signal quits without it. reason: what asked
    // to quit, for the quit message ("exit button", "SIGINT", ...).
    void quit_sequence(bool ask, std::string_view reason);
    void terminate_worker();
    void dispatch(const Event& event);
    void toggle_suspend();

    JobStages stages_;
    EventQueue& queue_;
    Clock& clock_;
    StatusWindow& window_;
    StatusView& view_;
    JobState job_;
    SetupStatus setup_status_;
    SuspendGate gate_;
    ErrorDisplay display_;
    WindowReport report_;
    WorkerContext context_;
    Worker worker_;
    bool worker_abandoned_ = false;
    std::string closing_message_;
    // The job's state shown before the suspension, shown again on resume.
    std::string state_before_suspend_;
};

// The program: builds the platform and the job's stages and runs the loop.
// Exit codes: 0 the encode finished; 1 the setup failed; 2 the AviSynth script
// could not be imported again before a pass; 3 the user quit (exit button,
// SIGINT, SIGTERM, SIGHUP, a closed standard error); 4 an internal error ended the job; 5 a write
// failed; 6 frames of the input could not be read (damaged or truncated input).
int run_vomex(int argc, char** argv);

}  // namespace vomex
