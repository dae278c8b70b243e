// The words shared between the main loop and the worker threads, and what a
// worker is handed when it starts. Every shared word is one atomic 32-bit value
// written whole by one thread and polled by another; nothing else is locked.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "config/setup_status.h"
#include "passes/status_report.h"

namespace vomex {

// JobCommand values.
inline constexpr std::int32_t kCommandNone = 0;
inline constexpr std::int32_t kCommandSetup = 10;
inline constexpr std::int32_t kCommandPass1 = 11;
inline constexpr std::int32_t kCommandPass2 = 12;
inline constexpr std::int32_t kCommandFinish = 99;

// ExitState values.
inline constexpr std::int32_t kExitRunning = 0;
inline constexpr std::int32_t kExitRequested = 1;   // the main loop must end the program
inline constexpr std::int32_t kExitInProgress = 2;  // exiting, or a countdown is on screen

// Process exit status. Only a finished encode gives 0, so scripts can tell
// failure from success.
inline constexpr std::int32_t kExitStatusFinished = 0;
inline constexpr std::int32_t kExitStatusSetupFailed = 1;
inline constexpr std::int32_t kExitStatusSourceReopenFailed = 2;
inline constexpr std::int32_t kExitStatusUserQuit = 3;
inline constexpr std::int32_t kExitStatusInternalError = 4;
inline constexpr std::int32_t kExitStatusWriteFailed = 5;
// The input ended early or was damaged: frames could not be read.
inline constexpr std::int32_t kExitStatusInputDamaged = 6;

struct JobState {
    std::atomic<std::int32_t> JobCommand{kCommandNone};
    std::atomic<std::int32_t> ExitState{kExitRunning};
    // Non-zero while the frame fetch may call into the frame source.
    std::atomic<std::int32_t> SourceReadingEnabled{0};
    // The process exit status used when the program ends; whoever asks for the
    // end writes it first. A request that names no reason counts as an
    // internal error.
    std::atomic<std::int32_t> exit_status{kExitStatusInternalError};
};

// Wakes the main loop so that it looks at the job state. Every writer of
// JobCommand or ExitState outside the main loop posts it right after the write.
class WakeupPoster {
  public:
    virtual ~WakeupPoster() = default;
    virtual void post_wakeup() = 0;
};

// The suspend button's gate. A worker passes it at least once per picture.
// pass() blocks while the job is suspended and returns false once the worker
// has been terminated: the worker must then return at once, with no further
// effect outside itself.
class WorkerGate {
  public:
    virtual ~WorkerGate() = default;
    virtual bool pass() = 0;
    // Seconds the job has spent suspended so far, a pause still going on
    // included: the pass times and speeds leave them out. Any thread.
    virtual float paused_seconds() const { return 0.0f; }
};

// Everything a worker is started with; the same objects for every worker.
struct WorkerContext {
    JobState& job;
    SetupStatus& setup_status;
    WakeupPoster& wakeup;
    WorkerGate& gate;
    StatusReport& status;
};

using WorkerBody = std::function<void(WorkerContext&)>;

// A worker's last act: hand the main loop its next command.
inline void post_job_command(WorkerContext& ctx, std::int32_t command) {
    ctx.job.JobCommand.store(command);
    ctx.wakeup.post_wakeup();
}

// Asks the main loop to end the program with the given exit status.
inline void request_exit(WorkerContext& ctx, std::int32_t exit_status) {
    ctx.job.exit_status.store(exit_status);
    ctx.job.ExitState.store(kExitRequested);
    ctx.wakeup.post_wakeup();
}

}  // namespace vomex
