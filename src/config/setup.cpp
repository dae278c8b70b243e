#include "config/setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "config/audio_setup.h"
#include "config/chapters.h"
#include "config/disc_fit.h"
#include "config/display_cadence.h"
#include "config/dvd_guard.h"
#include "config/dvd_target.h"
#include "config/file_roles.h"
#include "config/ini_file.h"
#include "config/matrix_catalogue.h"
#include "config/matrix_tables.h"
#include "config/open_progress.h"
#include "config/output_kind.h"
#include "config/report_files.h"
#include "config/settings_derivation.h"
#include "config/setup_details.h"
#include "config/setup_status.h"
#include "config/text_lines.h"
#include "config/time_code.h"
#include "config/usable_processors.h"
#include "config/write_locations.h"
#include "input/scaled_frame_source.h"
#include "input/y4m_source.h"
#include "io/output_file.h"
#include "io/stats_file.h"
#include "mux/scratch_video.h"

namespace vomex {
namespace {

constexpr std::string_view kDefaultIniName = "VX.ini";

int fail(SetupStatus& status, int code, std::string_view text = {}) {
    status.set(code, text);
    return code;
}

SourceKind source_kind_for(InputKind kind) {
    switch (kind) {
        case InputKind::avs:
            return SourceKind::avs;
        case InputKind::d2v:
            return SourceKind::d2v;
        case InputKind::y4m:
            return SourceKind::y4m;
        case InputKind::media_file:
            return SourceKind::media_file;
        case InputKind::none:
            break;
    }
    return SourceKind::none;
}

// What the failed open carries: the host's own message for a script error,
// the size and its limits for a picture-size failure, else the provider's
// explanation after the fixed message.
std::string source_failure_text(const FrameSource& source, int code) {
    if (code == kStatusScriptError) return std::string(source.error_text());
    if (code >= kStatusWidthNotMultipleOf16 && code <= kStatusHeightTooLarge) {
        return picture_size_detail(source.info().width, source.info().height);
    }
    if (source.error_text().empty()) return {};
    return ": " + std::string(source.error_text());
}

// A failure after the output was prepared: its staging file goes too.
int fail_after_output(JobSetup& job, SetupStatus& status, int code, std::string_view text) {
    discard_output_file(job.output);
    return fail(status, code, text);
}

// Very short jobs run one pass at a fixed quantizer; a quantizer mode named in
// the INI file or by -cq keeps its own quantizer.
void fall_back_to_one_pass(EncoderSettings& s, const IniRecord& ini, bool cq_argument) {
    const float argument_cq = s.cq_quant;
    s.pass_count = 1;
    s.cq_quant = s.frame_count == 1 ? 4.0f : 5.0f;
    if (ini.cq_read) {
        s.cq_quant = std::clamp(ini.cq_quant, 1.0f, 31.0f);
        // With both quantizer keys the max-bitrate mode wins, as in the INI step.
        s.cq_mode = !ini.cq_mbr_read;
    }
    if (ini.cq_mbr_read) {
        s.cq_mbr_quant = std::clamp(ini.cq_mbr_quant, 1.0f, 31.0f);
        s.cq_mbr_mode = true;
    }
    if (cq_argument) s.cq_quant = argument_cq;
}

}  // namespace

std::string executable_folder() {
    std::error_code error;
    const std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return {};
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string start_message(int argument_count, bool ini_used) {
    const bool arguments = argument_count > 0;
    if (arguments && ini_used) return " input using arguments and ini file";
    if (arguments) return " input using arguments";
    if (ini_used) return " input using ini file";
    return {};
}

namespace {

// The files the job reads and writes that are known before the source is
// opened; the source adds those it lists once it is open.
JobFiles job_files_of(const JobSetup& job) {
    const EncoderSettings& s = job.settings;
    JobFiles files;
    if (is_standard_input_path(s.input_path)) {
        // A file redirected to standard input is the user's file all the same.
        files.add_read(FileRole::input, "standard input", identify_descriptor(job.stdin_fd));
    } else {
        files.add_read(FileRole::input, s.input_path);
    }
    if (s.ini_used) files.add_read(FileRole::ini, s.ini_path);
    if (!s.chapter_path.empty()) files.add_read(FileRole::chapter, s.chapter_path);
    if (s.audio_file_given) files.add_read(FileRole::audio_file, s.audio_file);
    files.add_written(FileRole::output, s.output_path);
    if (s.log_enabled) files.add_written(FileRole::log, s.log_path);
    if (!s.preview_path.empty()) files.add_written(FileRole::preview, s.preview_path);
    if (!s.progress_path.empty() && s.progress_path != "-") {
        files.add_written(FileRole::progress, s.progress_path);
    }
    if (!s.picture_stats_path.empty()) {
        files.add_written(FileRole::picture_stats, s.picture_stats_path);
    }
    return files;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The open hears the quit, and may stop reading once it has the last frame
// of a range with an end (an end of 0 is the input's last frame).
OpenOptions open_options_for(const JobSetup& job, OpenProgress& progress) {
    OpenOptions options;
    options.quit = job.quit;
    if (job.settings.end_frame > 0) options.last_frame_needed = job.settings.end_frame;
    options.progress = [&progress](int pictures) { progress.pictures_read(pictures); };
    return options;
}

int refuse_file_clash(const JobFiles& files, SetupStatus& status) {
    const std::optional<FileClash> clash = files.first_clash();
    return clash ? fail(status, clash_status(*clash), clash_detail(*clash)) : kSetupOk;
}

// Each file the job writes can be made where it is named.
int refuse_unwritable_locations(const EncoderSettings& s, SetupStatus& status) {
    std::string problem = write_location_problem(s.output_path, WriteMode::replace);
    if (!problem.empty()) return fail(status, kStatusCannotOpenOutput, problem);
    if (s.log_enabled) {
        problem = write_location_problem(s.log_path, WriteMode::append);
        if (!problem.empty()) return fail(status, kStatusCannotOpenLog, problem);
    }
    if (!s.preview_path.empty()) {
        problem = write_location_problem(s.preview_path, WriteMode::replace);
        if (!problem.empty()) return fail(status, kStatusBadPreviewFile, problem);
    }
    // Created or emptied in place, as an appended file is created.
    if (!s.progress_path.empty() && s.progress_path != "-") {
        problem = write_location_problem(s.progress_path, WriteMode::append);
        if (!problem.empty()) return fail(status, kStatusBadProgressFile, problem);
    }
    if (!s.picture_stats_path.empty()) {
        problem = write_location_problem(s.picture_stats_path, WriteMode::append);
        if (!problem.empty()) return fail(status, kStatusBadPictureStatsFile, problem);
    }
    return kSetupOk;
}

// Before the input is read, which can take long: no file the job writes may
// be a file it reads or another one it writes, and each can be made.
int refuse_written_files(const JobFiles& files, const EncoderSettings& s, SetupStatus& status) {
    if (const int clash = refuse_file_clash(files, status); clash != kSetupOk) return clash;
    return refuse_unwritable_locations(s, status);
}

// The files an open source reads besides its own (a project's video files).
int refuse_listed_files(JobFiles& files, const FrameSource& source, SetupStatus& status) {
    for (const std::string& listed : source.listed_files()) {
        files.add_read(FileRole::project_file, listed);
    }
    return refuse_file_clash(files, status);
}

// The output (staged), the statistics file of a two-pass job and the log,
// once no name clashes. The stream is only put in place when the job has
// finished, so the file already under the output name survives any failure;
// a device or link the user named (/dev/stdout) is never replaced by a plain
// file.
int open_job_files(JobSetup& job, SetupStatus& status) {
    EncoderSettings& s = job.settings;
    if (const std::error_code error = create_output_file(job.output, s.output_path)) {
        return fail(status, kStatusCannotOpenOutput, file_error_detail(s.output_path, error));
    }
    if (s.program_stream) {
        if (const std::error_code error =
                divert_video_to_scratch(job.output, job.program_stream_file)) {
            return fail_after_output(job, status, kStatusCannotOpenOutput,
                                     file_error_detail(s.output_path, error));
        }
    }
    if (s.pass_count >= 2) {
        if (const std::error_code error = create_stats_file(job.stats, s.output_path)) {
            return fail_after_output(job, status, kStatusCannotCreateStats,
                                     file_error_detail(job.output.final_path, error));
        }
        s.stats_path = job.stats.path;
    }
    if (s.log_enabled && !open_log_file(job.log, s.log_path)) {
        return fail_after_output(job, status, kStatusCannotOpenLog, name_detail(s.log_path));
    }
    const ReportFilesResult reports = open_report_files(job);
    if (reports.code != 0) return fail_after_output(job, status, reports.code, reports.detail);
    return kSetupOk;
}

// Without -aspectratio or *ASPECT, a source shown at 4:3 or 16:9 keeps that
// aspect.
void take_source_aspect(EncoderSettings& s, const SourceInfo& info) {
    if (s.aspect_origin == AspectOrigin::given) return;
    const int code = dvd_aspect_code_of(
        display_aspect(info.width, info.height, info.sample_aspect_num, info.sample_aspect_den));
    if (code == 0) return;
    s.aspect_ratio_code = code;
    s.aspect_origin = AspectOrigin::source;
}

// -dvd: the source's picture, rate and fields planned for the DVD system; the
// source is wrapped in the stage that scales its pictures.
int take_dvd_target(JobSetup& job, SetupNotes& notes) {
    EncoderSettings& s = job.settings;
    DvdPlan plan = plan_dvd_target(s, geometry_of(job.source->info()));
    if (plan.status != kSetupOk) {
        notes.detail = plan.detail;
        return plan.status;
    }
    for (std::string& warning : plan.warnings) notes.warn(std::move(warning));
    s.width = plan.scale.frame_width;
    s.height = plan.scale.frame_height;
    s.frame_rate_num = plan.frame_rate_num;
    s.frame_rate_den = plan.frame_rate_den;
    if (s.aspect_origin != AspectOrigin::given) s.aspect_origin = AspectOrigin::source;
    s.aspect_ratio_code = plan.aspect_ratio_code;
    s.pulldown = plan.pulldown;
    if (plan.interlaced && !s.interlaced) {
        // As -interlaced chooses it: the INI file's scan, else alternate.
        s.alternate_scan =
            s.scan_method == ScanMethod::automatic || s.scan_method == ScanMethod::alternate;
    }
    if (!plan.interlaced) s.alternate_scan = s.scan_method == ScanMethod::alternate;
    s.interlaced = plan.interlaced;
    s.field_order = plan.field_order;
    s.target_text = std::move(plan.target_text);
    job.source = std::make_unique<ScaledFrameSource>(std::move(job.source), plan.scale);
    return kSetupOk;
}

// Opens the frame source, which hears the quit and shows the progress of a
// long read, and takes its size, rate and frame count into the settings;
// then -dvd's plan for it or, without -dvd, the source's aspect.
int open_source(JobSetup& job, JobFiles& files, SetupStatus& status, SetupReport& report,
                SetupNotes& notes) {
    EncoderSettings& s = job.settings;
    if (s.input_kind == InputKind::y4m) {
        job.source = std::make_unique<Y4mSource>(job.stdin_fd);
    } else {
        job.source = make_frame_source(source_kind_for(s.input_kind), job.provider_libraries);
    }
    OpenProgress progress(report, s.end_frame > 0 ? s.end_frame + 1 : 0,
                          job.clock ? job.clock : steady_seconds);
    job.source->set_open_options(open_options_for(job, progress));
    // -dvd scales whatever size the source has.
    if (s.dvd != DvdSystem::none) job.source->accept_any_size();
    const int source_status = load_and_open(*job.source, s.input_path);
    if (source_status == kStatusQuitRequested) return fail(status, source_status);
    if (source_status != kStatusOk) {
        return fail(status, source_status, source_failure_text(*job.source, source_status));
    }
    if (const int clash = refuse_listed_files(files, *job.source, status)) return clash;
    const SourceInfo info = job.source->info();
    s.width = info.width;
    s.height = info.height;
    s.frame_rate_num = info.frame_rate_num;
    s.frame_rate_den = info.frame_rate_den;
    s.source_field_order = source_interlace_label(info.interlace);
    // Frame numbers beyond the chapter-mark table cannot be addressed; a stream
    // of unknown length is taken as that long and ends where its data ends.
    job.source_is_stream = !info.frame_count_known;
    s.source_frame_count = job.source_is_stream
                               ? kMaxSourceFrames
                               : std::min(info.source_frame_count, kMaxSourceFrames);
    s.source_frame_count_is_lower_bound = info.frame_count_is_lower_bound;
    if (s.dvd == DvdSystem::none) {
        take_source_aspect(s, info);
        return kSetupOk;
    }
    const int dvd_status = take_dvd_target(job, notes);
    return dvd_status == kSetupOk ? kSetupOk : fail(status, dvd_status, notes.detail);
}

// Why -fit cannot set this job's bitrate (the detail), or nullptr.
const char* fit_conflict(const JobSetup& job) {
    if (job.settings.fit_bytes == 0) return nullptr;
    if (job.arguments.given(ArgumentSlot::bitrate)) return ": -b and -fit both set it, give one";
    if (job.settings.pass_count == 1) return ": not of a quantizer mode (*CQ, *CQ_MAXBITRATE)";
    return nullptr;
}

// -fit: the average that fills the size, never above the maximum.
int take_fit_bitrate(EncoderSettings& s, SetupNotes& notes) {
    // A program stream's own audio is counted as it is stored.
    const int audio_kbps =
        s.program_stream ? static_cast<int>((s.program_audio_bit_rate + 999) / 1000) : s.audio_kbps;
    const std::int64_t rate = fit_bitrate(s.fit_bytes, audio_kbps, s.frame_count, s.frame_rate);
    if (rate <= 0) {
        notes.detail = ": " + std::to_string(audio_kbps) + " kbit/s of audio fill the " +
                       std::to_string(s.fit_bytes) + " bytes";
        return kStatusFitTooSmall;
    }
    s.bitrate = static_cast<std::int32_t>(std::min<std::int64_t>(rate, s.max_bitrate));
    s.bitrate_given = true;
    s.min_bitrate = minimum_bitrate(s.bitrate, s.max_bitrate);
    return kSetupOk;
}

int run_setup_steps(JobSetup& job, SetupStatus& status, SetupReport& report, SetupNotes& notes) {
    EncoderSettings& s = job.settings;

    // Processor instruction sets.
    const CpuFeatures detected = detect_cpu_features();
    if (!has_a_kernel_set(detected)) return fail(status, kStatusNoMmxDetected);

    // A command line that cannot be read as written runs nothing, not even the
    // INI file a mistyped option may have meant to replace.
    const int shape_status = argument_problem_status(job.arguments, notes);
    if (shape_status != kSetupOk) return fail(status, shape_status, notes.detail);

    // Paths. The statistics file is created beside the output.
    s.program_folder = job.program_folder.empty() ? executable_folder() : job.program_folder;
    if (!s.program_folder.empty() && s.program_folder.back() != '/') s.program_folder += '/';
    s.ini_path = s.program_folder + std::string(kDefaultIniName);
    apply_ini_argument(job.arguments, s);

    // INI file, then the command line over it. A file named with -ini must be
    // there: reading the default one instead would run a job nobody asked for.
    if (job.arguments.given(ArgumentSlot::ini) && !file_exists(s.ini_path)) {
        return fail(status, kStatusIniNotFound, name_detail(s.ini_path));
    }
    const IniReadResult ini = read_ini_file(s, job.ini, notes);
    if (ini.status != kSetupOk) return fail(status, ini.status, ini.detail);
    apply_ini_settings(job.ini, s, notes);

    const int argument_status = apply_arguments(job.arguments, s, notes);
    if (argument_status != kSetupOk) return fail(status, argument_status, notes.detail);
    report.settings_in_effect(s);

    const int range_status = frame_range_precheck_status(s.start_frame, s.end_frame);
    if (range_status != kSetupOk) {
        return fail(status, range_status, reversed_range_detail(s.start_frame, s.end_frame));
    }
    if (const char* conflict = fit_conflict(job)) return fail(status, kStatusFitConflict, conflict);
    const int required_status = required_input_status(s);
    if (required_status != kSetupOk) {
        return fail(status, required_status, missing_inputs_detail(s));
    }

    const CpuFeatures allowed = cpu_features_allowed(s.cpu_mode);
    job.cpu_features = detected & allowed;
    // A forced level the processor cannot run is capped at what it has.
    if (s.cpu_mode != CpuMode::automatic && job.cpu_features != allowed) {
        notes.warn("*CPU asks for a level this processor lacks, " +
                   std::string(cpu_log_name(job.cpu_features)) + " used");
    }
    job.kernels = make_dsp_kernels(job.cpu_features);
    if (s.threads == 0) s.threads = std::min(usable_processors(), kMaxThreads);

    // Input file and source.
    const bool from_stdin = is_standard_input_path(s.input_path);
    if (!from_stdin && !file_exists(s.input_path)) {
        return fail(status, kStatusInputNotFound, name_detail(s.input_path));
    }
    std::error_code folder_error;
    if (!from_stdin && std::filesystem::is_directory(s.input_path, folder_error)) {
        return fail(status, kStatusInputIsFolder, name_detail(s.input_path));
    }
    s.input_kind = input_kind_from_path(s.input_path);
    if (s.input_kind == InputKind::none) return fail(status, kStatusInputNotRecognised);
    // Standard input, a FIFO or a device can be read once only; refused
    // before anything is read from it, so the job does not wait on a stream
    // it cannot use.
    if (from_stdin && s.pass_count >= 2) return fail(status, kStatusStdinTwoPass);
    if (s.pass_count >= 2 && !is_regular_file(s.input_path)) {
        return fail(status, kStatusStreamTwoPass, name_detail(s.input_path));
    }
    JobFiles files = job_files_of(job);
    if (const int refused = refuse_written_files(files, s, status)) return refused;
    if (const int opened = open_source(job, files, status, report, notes)) return opened;

    if (!s.chapter_path.empty()) {
        const int chapter_status = read_chapter_file(s, notes);
        if (chapter_status != kSetupOk) return fail(status, chapter_status, notes.detail);
    }

    if (s.interlaced && s.height % 32 != 0) return fail(status, kStatusInterlacedHeight);
    set_picture_sizes(s);
    const int frames_status = settle_frame_range(s, notes);
    if (frames_status != kSetupOk) {
        return fail(status, frames_status,
                    ": the input holds " + std::to_string(s.source_frame_count) + " frames");
    }

    if (s.preview_on) report.preview_requested();
    mark_last_frame(s);
    if (s.frame_count < 4) fall_back_to_one_pass(s, job.ini, job.arguments.given(ArgumentSlot::cq));
    // The pass count and the chapter count may have changed since the settings
    // were first shown.
    report.settings_in_effect(s);

    s.frame_rate = frame_rate_of(s.frame_rate_num, s.frame_rate_den);
    s.frame_rate_code = frame_rate_code_for(s.frame_rate);
    if (s.frame_rate_code == 0) {
        return fail(status, kStatusInvalidFrameRate,
                    frame_rate_detail(s.frame_rate_num, s.frame_rate_den));
    }
    const int pulldown = pulldown_status(s);
    if (pulldown == kStatusPulldownFrameRate) {
        return fail(status, pulldown, pulldown_rate_detail(s.frame_rate_num, s.frame_rate_den));
    }
    if (pulldown != kSetupOk) return fail(status, pulldown);
    if (s.pulldown) {
        // The stream displays at 29.97; frame_rate stays the film's, at which
        // the pictures are coded and their bits timed.
        s.frame_rate_code = kPulldownFrameRateCode;
        if (const std::string warning = pulldown_gop_warning(s); !warning.empty()) {
            notes.warn(warning);
        }
    }
    if (s.dvd != DvdSystem::none) hold_to_dvd_limits(s, notes);
    s.program_stream = names_program_stream(s.output_path);
    if (const int audio_status = settle_program_stream(s, job.source->info(), job.audio, notes);
        audio_status != kSetupOk) {
        return fail(status, audio_status, notes.detail);
    }
    if (s.fit_bytes > 0 && s.pass_count >= 2) {
        const int fit_status = take_fit_bitrate(s, notes);
        if (fit_status != kSetupOk) return fail(status, fit_status, notes.detail);
    }
    for (std::string& warning : dvd_guard_warnings(s)) notes.warn(std::move(warning));
    const std::string timecode_detail = timecode_overflow_detail(job.ini, display_frame_rate(s));
    if (!timecode_detail.empty()) return fail(status, kStatusIniProcessing, timecode_detail);
    // At 29.97 the start is a drop-frame label.
    const std::string drop_frame_detail =
        timecode_drop_frame_detail(job.ini, counts_in_drop_frame(s));
    if (!drop_frame_detail.empty()) return fail(status, kStatusIniProcessing, drop_frame_detail);
    s.bitrate_class = bitrate_class_for(s.bitrate, s.mb_count);

    const int files_status = open_job_files(job, status);
    if (files_status != kSetupOk) return files_status;

    // Coding tables and header values.
    load_matrices(s);
    build_matrix_tables(s, job.quant_tables);
    build_floor_matrix_tables(s, job.floor_quant_tables);
    reset_gop_buffer(job.gop_buffer);
    job.frame_store.set_picture_size(s.width, s.height);
    s.bitrate_threshold = bitrate_threshold_for(s.width, s.height);
    s.timecode_start_frames =
        timecode_frames(s.timecode_start, display_frame_rate(s), counts_in_drop_frame(s));

    job.start_message = start_message(job.arguments.argument_count, s.ini_used);

    status.set(kSetupOk);
    return kSetupOk;
}

}  // namespace

int run_setup(JobSetup& job, SetupStatus& status, SetupReport& report) {
    status.clear();
    SetupNotes notes;
    const int result = run_setup_steps(job, status, report, notes);
    // Shown before the job starts (or before its failure's message), each on
    // its own status line.
    for (const std::string& warning : notes.warnings) report.setup_warning(warning);
    job.warnings = std::move(notes.warnings);
    if (result == kSetupOk && job.settings.fit_bytes > 0) {
        report.status_message(" -fit: average bitrate " +
                              std::to_string(job.settings.bitrate / 1000) + " kbit/s");
    }
    if (result == kSetupOk && !job.settings.target_text.empty()) {
        report.status_message(" target: " + job.settings.target_text);
    }
    if (result == kSetupOk) {
        for (const std::string& line : job.settings.audio_lines) report.status_message(" " + line);
    }
    if (result == kSetupOk && !job.start_message.empty()) {
        report.status_message(job.start_message);
    }
    return result;
}

bool source_is_script(const JobSetup& job) {
    return job.source != nullptr && job.settings.input_kind == InputKind::avs;
}

bool reopen_source(JobSetup& job) {
    if (job.source == nullptr || job.source->reopen(job.settings.input_path) != kStatusOk) {
        return false;
    }
    const SourceInfo& info = job.source->info();
    return info.width == job.settings.width && info.height == job.settings.height;
}

}  // namespace vomex
