#include "passes/encode_job.h"

#include <cmath>
#include <exception>

#include "config/log_report.h"
#include "io/bit_writer.h"
#include "io/output_file.h"
#include "io/stats_file.h"
#include "passes/cq_mbr_pass.h"
#include "passes/recorded_groups.h"
#include "passes/second_pass.h"
#include "passes/statistics_file_format.h"

namespace vomex {
namespace {

// Stops the job after a failure the encode cannot survive: the private
// statistics file and the unfinished stream go (the file already under the
// output name stays as it was), the message stays on the status line with its
// countdown, then the program ends.
void stop_job(WorkerContext& worker, EncodeJob& job, std::string_view message,
              std::int32_t exit_status) {
    worker.job.SourceReadingEnabled.store(0);
    delete_stats_file(job.setup.stats);
    discard_output_file(job.setup.output);
    if (!worker.status.fatal_error(message)) return;  // terminated meanwhile
    request_exit(worker, exit_status);
}

int whole_seconds(float seconds) {
    return static_cast<int>(std::lround(seconds));
}

// The pass's results in the log; pass 1's time on the window (the pass-2
// driver shows its own).
void report_pass_end(WorkerContext& worker, EncodeJob& job, const PassCounters& counters) {
    const int seconds = whole_seconds(counters.pass_time);
    if (counters.current_pass == PassIdentity::first) {
        worker.status.pass_finished(pass_number(PassIdentity::first), seconds);
    }
    const double fps = counters.pass_time > 0.0f
                           ? counters.pictures_coded / static_cast<double>(counters.pass_time)
                           : 0.0;
    write_pass_results(job.setup.log,
                       PassResults{pass_number(counters.current_pass), seconds, fps});
}

// The closing figures of the job, from the pass that wrote the stream.
FinalStatistics final_statistics(const EncodeJob& job, const PassCounters& c, int total_seconds,
                                 bool with_bitrates) {
    FinalStatistics f;
    f.total_seconds = total_seconds;
    f.gop_count = c.gop_number;
    f.frame_count = c.pictures_coded;
    f.i_frames = c.i_count;
    f.p_frames = c.p_count;
    f.b_frames = c.b_count;
    f.average_quant = c.pictures_coded > 0 ? c.quant_sum / c.pictures_coded : 0.0;
    f.vbv_underflows_detected = job.vbv.detected;
    f.vbv_underflows_fixed = job.vbv.fixed;
    if (with_bitrates) {
        f.bitrates = BitrateFigures{
            c.minimum_bitrate / 1000, c.maximum_bitrate / 1000,
            average_bitrate_kbps(c.total_bits, job.setup.settings.frame_rate, c.pictures_coded)};
    }
    return f;
}

// Puts the stream in place, closes the log and the statistics file after the
// last pass and hands the job to the completion.
void finish_job(WorkerContext& worker, EncodeJob& job, const PassCounters& last_pass,
                bool with_bitrates) {
    JobSetup& setup = job.setup;
    if (last_pass.pictures_coded == 0) {
        // A stream that ended before the range began: a stream without a
        // picture is no stream.
        stop_job(worker, job, "no frames to encode: " + std::string(setup.source->error_text()),
                 kExitStatusInputDamaged);
        return;
    }
    const int total = whole_seconds(job.elapsed_seconds() - job.encode_start_time);
    worker.status.encode_finished(total);
    write_statistics_block(setup.log, setup.settings,
                           final_statistics(job, last_pass, total, with_bitrates));
    // The job's status is in place before the stream is, so that a quit
    // finding the stream in place ends with it. A quit that came first has
    // dropped the stream and sets its own: the worker is being terminated
    // and changes nothing more.
    job.closing_report = read_failure_summary(job.read_failures, setup.source_is_stream);
    worker.job.exit_status.store(job.closing_report.empty() ? kExitStatusFinished
                                                            : kExitStatusInputDamaged);
    if (!commit_output_file(setup.output)) return;
    if (is_open(setup.log)) close_log_file(setup.log);
    delete_stats_file(setup.stats);
    worker.job.SourceReadingEnabled.store(0);
    post_job_command(worker, kCommandFinish);
}

PassContext make_pass_context(WorkerContext& worker, EncodeJob& job, GroupSource& groups) {
    JobSetup& setup = job.setup;
    return PassContext{setup.settings, setup.gop_buffer, setup.output,        job.coder, groups,
                       worker.status,  worker.gate,      job.elapsed_seconds, job.tables};
}

std::int32_t exit_status_of(EncodeErrorKind kind) {
    switch (kind) {
        case EncodeErrorKind::write_failed:
        case EncodeErrorKind::statistics_unreadable:
            return kExitStatusWriteFailed;
        case EncodeErrorKind::internal:
            break;
    }
    return kExitStatusInternalError;
}

// Runs a pass body and turns its failures into the end of the job.
template <class Body>
void guarded(WorkerContext& worker, EncodeJob& job, Body&& body) {
    try {
        body();
    } catch (const EncodeError& error) {
        stop_job(worker, job, error.what(), exit_status_of(error.kind()));
    } catch (const std::exception& error) {
        // Anything else (memory exhausted, a broken invariant) ends the job
        // with its message rather than the whole process without one.
        stop_job(worker, job, error.what(), kExitStatusInternalError);
    }
}

}  // namespace

void record_read_failure(EncodeJob& job, PassIdentity pass, int frame_number) {
    JobSetup& setup = job.setup;
    job.read_failures.record(frame_number, setup.source->error_text());
    if (setup.settings.log_enabled) {
        write_frame_error(setup.log, pass_number(pass), setup.settings.input_kind, frame_number);
    }
}

void run_pass1_thread(WorkerContext& worker, EncodeJob& job) {
    guarded(worker, job, [&] {
        JobSetup& setup = job.setup;
        const EncoderSettings& s = setup.settings;
        const bool two_pass = s.pass_count == 2;
        job.read_failures.prepare(s.start_frame, s.frame_count);
        job.encode_start_time = job.elapsed_seconds();
        write_log_header(setup.log, s, setup.cpu_features);
        PassContext pass = make_pass_context(worker, job, job.groups);
        if (two_pass) {
            write_statistics_header(setup.stats, s);
            pass.statistics = &setup.stats;
            pass.analysis = job.analysis;
        }
        job.coder.start_pass(PassIdentity::first, pass.statistics);
        const PassOutcome outcome =
            s.cq_mbr_mode ? run_cq_mbr_pass(pass, job.vbv) : run_first_pass(pass);
        if (outcome == PassOutcome::terminated) return;
        report_pass_end(worker, job, pass.counters);
        if (two_pass) {
            finish_statistics_file(setup.stats);
            job.coder.start_pass(PassIdentity::first, nullptr);
            job.allocation = std::make_unique<BitAllocation>();
            run_intermediate_pass(s, job.tables, pass.counters.gop_number, *job.allocation,
                                  worker.status, setup.log, job.elapsed_seconds);
            post_job_command(worker, kCommandPass2);
            return;
        }
        finish_job(worker, job, pass.counters, s.cq_mode || s.cq_mbr_mode);
    });
}

void run_pass2_thread(WorkerContext& worker, EncodeJob& job) {
    guarded(worker, job, [&] {
        JobSetup& setup = job.setup;
        write_pass_heading(setup.log, LogHeading::pass2);
        job.coder.start_pass(PassIdentity::second, nullptr);
        RecordedGroups groups({setup.settings, setup.kernels, setup.stats, *setup.source,
                               setup.frame_store, *job.analysis, job.allocation->group_count,
                               worker.job.SourceReadingEnabled, worker.status, [&job](int frame) {
                                   record_read_failure(job, PassIdentity::second, frame);
                               }});
        PassContext pass = make_pass_context(worker, job, groups);
        if (run_second_pass(pass, *job.allocation, job.vbv) == PassOutcome::terminated) return;
        report_pass_end(worker, job, pass.counters);
        finish_job(worker, job, pass.counters, true);
    });
}

}  // namespace vomex
