#include "app/job_stages.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "app/argument_marks.h"
#include "app/clock.h"
#include "app/worker.h"
#include "config/command_line.h"
#include "config/job_setup.h"
#include "config/log_report.h"
#include "config/setup.h"
#include "config/usable_processors.h"
#include "passes/background_task.h"
#include "passes/encode_job.h"
#include "passes/encoder_picture_coder.h"
#include "passes/frame_analysis.h"
#include "passes/lookahead.h"
#include "passes/thread_team.h"

namespace vomex {
namespace {

// Everything one job owns. The setup fills `setup`; the encoding objects are
// built when pass 1 starts, because they need the worker's shared words.
struct Job {
    JobSetup setup;
    InternalErrorLatch internal_errors;
    SystemClock clock;
    std::unique_ptr<FrameAnalysis> analysis;
    // Declared before the coder and the look-ahead, which use them, so that
    // they outlive them.
    std::unique_ptr<ThreadTeam> team;
    std::unique_ptr<BackgroundTask> read_ahead;
    std::unique_ptr<LookAhead> lookahead;
    std::unique_ptr<EncoderPictureCoder> coder;
    std::unique_ptr<EncodeJob> encode;
    // A second descriptor of the log for the quit message: the worker may
    // close its own while the quit path writes.
    FileHandle quit_log;

    EncodeJob& encode_job(WorkerContext& worker) {
        if (encode) return *encode;
        const EncoderSettings& s = setup.settings;
        analysis = std::make_unique<FrameAnalysis>();
        analysis->set_picture_size(s.width, s.height);
        // The helpers run at the pass workers' priority. With more than one
        // thread the look-ahead reads ahead on a thread of its own.
        const auto lowest_priority = [] { lower_own_priority(); };
        // No more lanes than usable processors: more would only wait for each
        // other and burn processor time, and the stream is the same for every
        // count.
        const int lanes = coding_lanes(s.threads);
        team = std::make_unique<ThreadTeam>(lanes, worker.gate, lowest_priority);
        if (lanes > 1) read_ahead = std::make_unique<BackgroundTask>(lowest_priority);
        lookahead = std::make_unique<LookAhead>(LookAheadLinks{
            s, setup.kernels, *setup.source, setup.frame_store, *analysis,
            worker.job.SourceReadingEnabled, worker.status,
            [this](int frame) { record_read_failure(*encode, PassIdentity::first, frame); },
            read_ahead.get(), &worker.gate, team.get()});
        coder = std::make_unique<EncoderPictureCoder>(setup, *analysis, internal_errors, *team);
        encode = std::make_unique<EncodeJob>(
            EncodeJob{setup, *coder, *lookahead, [this, &gate = worker.gate] {
                          return clock.elapsed_seconds() - gate.paused_seconds();
                      }});
        encode->analysis = analysis.get();
        return *encode;
    }
};

}  // namespace

JobStages make_job_stages(int argc, char** argv, StatusWindow&, Shutdown& shutdown,
                          const QuitSignal& quit) {
    auto job = std::make_shared<Job>();
    job->setup.arguments = capture_arguments(argc, argv);
    job->setup.quit = &quit;

    JobStages stages;
    stages.shutdown = &shutdown;
    stages.mark_arguments = [job](StatusWindow& window) {
        mark_arguments(window, job->setup.arguments);
    };
    stages.setup = [job](SetupStatus& status, SetupReport& report) {
        run_setup(job->setup, status, report);
        if (is_open(job->setup.log)) {
            job->quit_log = FileHandle(::fcntl(job->setup.log.file.get(), F_DUPFD_CLOEXEC, 0));
        }
    };
    stages.pass1 = [job](WorkerContext& worker) {
        run_pass1_thread(worker, job->encode_job(worker));
    };
    stages.pass2 = [job](WorkerContext& worker) {
        run_pass2_thread(worker, job->encode_job(worker));
    };
    stages.completion_options = [job] {
        return CompletionOptions{job->setup.settings.wait_seconds,
                                 job->setup.settings.shutdown_when_done};
    };
    // The worker may still be writing when the user quits: descriptors stay
    // open (closing one could hand its number to another file); the unnamed
    // statistics file goes with the process.
    stages.discard_unfinished = [job] { return discard_unfinished_output(job->setup.output); };
    // Best effort: the job is ending with its quit status whatever the write does.
    stages.log_quit = [job](std::string_view message) {
        if (!job->quit_log.is_open()) return;
        const std::string line = std::string(message) + "\n";
        [[maybe_unused]] const ssize_t written =
            ::write(job->quit_log.get(), line.data(), line.size());
    };
    stages.closing_report = [job] { return job->encode ? job->encode->closing_report : ""; };
    stages.script_in_use = [job] { return source_is_script(job->setup); };
    stages.reopen_script = [job] { return reopen_source(job->setup) ? 0 : 1; };
    stages.release_source = [job] {
        if (job->setup.source) job->setup.source->release();
    };
    return stages;
}

}  // namespace vomex
