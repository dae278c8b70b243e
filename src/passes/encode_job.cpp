#include "passes/encode_job.h"

#include <sys/stat.h>

#include <cmath>
#include <exception>

#include "config/display_cadence.h"
#include "config/log_report.h"
#include "io/bit_writer.h"
#include "io/output_file.h"
#include "io/stats_file.h"
#include "passes/cq_mbr_pass.h"
#include "passes/program_stream_stage.h"
#include "passes/recorded_groups.h"
#include "passes/second_pass.h"
#include "passes/statistics_file_format.h"

namespace vomex {
namespace {

// The error that stops the job, whole, as the log's last line. The log may be
// what failed: then it says nothing more, and the message still reaches the
// screen.
void log_stop_reason(LogFile& log, std::string_view message) {
    try {
        write_message_line(log, " ERROR, " + std::string(message));
    } catch (const EncodeError&) {
    }
}

// Stops the job after a failure the encode cannot survive: the private
// statistics file and the unfinished stream go (the file already under the
// output name stays as it was), the message stays on the status line with its
// countdown, then the program ends.
void stop_job(WorkerContext& worker, EncodeJob& job, std::string_view message,
              std::int32_t exit_status) {
    worker.job.SourceReadingEnabled.store(0);
    delete_stats_file(job.setup.stats);
    discard_output_file(job.setup.output);
    log_stop_reason(job.setup.log, message);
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

// The stream's bytes: the file's size where it is a file, else what was coded.
std::int64_t stream_bytes(const OutputFile& output, const PassCounters& c) {
    struct stat info {};
    if (::fstat(output.file.get(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_size;
    return c.total_bits / 8;
}

JobSummary job_summary(const EncodeJob& job, const PassCounters& c, float wall_seconds) {
    const EncoderSettings& s = job.setup.settings;
    JobSummary summary;
    summary.frames = c.pictures_coded;
    summary.running_seconds =
        s.frame_rate > 0.0 ? display_periods(s.pulldown, 0, c.pictures_coded) / s.frame_rate : 0.0;
    summary.file_bytes = stream_bytes(job.setup.output, c);
    if (summary.running_seconds > 0.0) {
        summary.average_kbps = static_cast<int>(
            std::lround(summary.file_bytes * 8.0 / summary.running_seconds / 1000.0));
    }
    summary.peak_kbps = c.maximum_bitrate / 1000;
    summary.wall_seconds = wall_seconds;
    summary.average_fps =
        wall_seconds > 0.0f ? c.pictures_coded / static_cast<double>(wall_seconds) : 0.0;
    const PictureStats& stats = job.picture_stats;
    if (stats.with_psnr && stats.psnr_pictures > 0) {
        summary.psnr_y = stats.psnr_sum / stats.psnr_pictures;
    }
    return summary;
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
    // The program stream is made before the job counts as finished, so that a
    // failure or a quit meanwhile ends the job like one in a pass.
    if (setup.settings.program_stream) {
        const std::string text = program_stream_text(write_job_program_stream(setup));
        worker.status.status_message(" " + text);
        write_log_text(setup.log, text + "\n");
    }
    const float wall = job.elapsed_seconds() - job.encode_start_time;
    const int total = whole_seconds(wall);
    worker.status.encode_finished(total);
    write_statistics_block(setup.log, setup.settings,
                           final_statistics(job, last_pass, total, with_bitrates));
    const JobSummary summary = job_summary(job, last_pass, wall);
    write_message_line(setup.log, summary_line(summary));
    write_progress_block(job.progress.output_fd, job.progress.output_name,
                         ProgressBlock{last_pass.pictures_coded,
                                       pass_number(last_pass.current_pass), summary.average_fps,
                                       summary.average_kbps, summary.file_bytes, wall, 0, true});
    // The job's status is in place before the stream is, so that a quit
    // finding the stream in place ends with it. A quit that came first has
    // dropped the stream and sets its own: the worker is being terminated
    // and changes nothing more.
    job.closing_report = read_failure_summary(job.read_failures, setup.source_is_stream);
    worker.job.exit_status.store(job.closing_report.empty() ? kExitStatusFinished
                                                            : kExitStatusInputDamaged);
    if (!commit_output_file(setup.output)) return;
    worker.status.job_summary(summary);
    if (is_open(setup.log)) close_log_file(setup.log);
    delete_stats_file(setup.stats);
    worker.job.SourceReadingEnabled.store(0);
    post_job_command(worker, kCommandFinish);
}

PassContext make_pass_context(WorkerContext& worker, EncodeJob& job, GroupSource& groups) {
    JobSetup& setup = job.setup;
    PassContext pass{setup.settings, setup.gop_buffer, setup.output,        job.coder, groups,
                     worker.status,  worker.gate,      job.elapsed_seconds, job.tables};
    pass.progress = &job.progress;
    const PictureStats& stats = job.picture_stats;
    if (stats.fd >= 0 || stats.with_psnr) pass.picture_stats = &job.picture_stats;
    return pass;
}

// The progress meter spans both passes; the -progress and -stats files were
// opened by the setup.
void start_job_reports(EncodeJob& job) {
    const JobSetup& setup = job.setup;
    const EncoderSettings& s = setup.settings;
    job.progress.meter.start_job(s.pass_count, s.frame_count);
    job.progress.output_fd = setup.progress.get();
    job.progress.output_name = s.progress_path == "-" ? "standard output" : s.progress_path;
    job.progress.encode_start = job.encode_start_time;
    job.picture_stats.fd = setup.picture_stats.get();
    job.picture_stats.name = s.picture_stats_path;
    job.picture_stats.with_psnr = s.psnr;
    start_picture_stats(job.picture_stats);
}

std::int32_t exit_status_of(EncodeErrorKind kind) {
    switch (kind) {
        case EncodeErrorKind::write_failed:
        case EncodeErrorKind::statistics_unreadable:
            return kExitStatusWriteFailed;
        case EncodeErrorKind::input_damaged:
            return kExitStatusInputDamaged;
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
        start_job_reports(job);
        write_log_header(setup.log, s, setup.cpu_features);
        for (const std::string& warning : setup.warnings) {
            write_message_line(setup.log, " warning, " + warning);
        }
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
