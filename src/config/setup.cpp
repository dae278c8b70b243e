#include "config/setup.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "coding/output_file.h"
#include "coding/stats_file.h"
#include "config/chapters.h"
#include "config/ini_file.h"
#include "config/matrix_catalogue.h"
#include "config/matrix_tables.h"
#include "config/settings_derivation.h"
#include "config/setup_status.h"
#include "config/text_lines.h"
#include "input/y4m_source.h"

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

// The provider's own explanation of a failed open, when it has one.
std::string_view source_failure_text(const FrameSource& source, int code) {
    if (!source.error_text().empty()) return source.error_text();
    const char* message = input_status_message(code);
    return message != nullptr ? std::string_view(message) : std::string_view();
}

// Very short jobs run one pass at a fixed quantizer; a quantizer mode named in
// the INI file keeps its own quantizer.
void fall_back_to_one_pass(EncoderSettings& s, const IniRecord& ini) {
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

int run_setup(JobSetup& job, SetupStatus& status, SetupReport& report) {
    EncoderSettings& s = job.settings;
    status.clear();

    // Processor level.
    const CpuDetection cpu = detect_cpu_level();
    if (cpu.level == kCpuLevelNone) return fail(status, kStatusNoMmxDetected);
    job.cpu_level = cpu.level;

    // Paths. The statistics file is named when it is created, beside the output.
    s.program_folder = job.program_folder.empty() ? executable_folder() : job.program_folder;
    if (!s.program_folder.empty() && s.program_folder.back() != '/') s.program_folder += '/';
    s.ini_path = s.program_folder + std::string(kDefaultIniName);
    apply_ini_argument(job.arguments, s);

    // INI file, then the command line over it.
    const IniReadResult ini = read_ini_file(s, job.ini);
    if (ini.status != kSetupOk) return fail(status, ini.status, ini.detail);
    apply_ini_settings(job.ini, s, job.cpu_level, supported_cpu_level());

    const int argument_status = apply_arguments(job.arguments, s);
    if (argument_status != kSetupOk) return fail(status, argument_status);
    report.settings_in_effect(s);

    const int range_status = frame_range_precheck_status(s.start_frame, s.end_frame);
    if (range_status != kSetupOk) return fail(status, range_status);
    const int required_status = required_input_status(s);
    if (required_status != kSetupOk) return fail(status, required_status);

    set_quant_level(job.cpu_level);
    set_kernel_level(job.cpu_level);

    // Input file and source.
    const bool from_stdin = is_standard_input_path(s.input_path);
    if (!from_stdin && !file_exists(s.input_path)) return fail(status, kStatusInputNotFound);
    s.input_kind = input_kind_from_path(s.input_path);
    if (s.input_kind == InputKind::none) return fail(status, kStatusInputNotRecognised);
    // Standard input can be read once only; refused before anything is read
    // from it, so the job does not wait on a stream it cannot use.
    if (from_stdin && s.pass_count >= 2) {
        return fail(status, kStatusStdinTwoPass, input_status_message(kStatusStdinTwoPass));
    }
    if (s.input_kind == InputKind::y4m) {
        job.source = std::make_unique<Y4mSource>(job.stdin_fd);
    } else {
        job.source = make_frame_source(source_kind_for(s.input_kind), job.provider_libraries);
    }
    const int source_status = load_and_open(*job.source, s.input_path);
    if (source_status != kStatusOk) {
        return fail(status, source_status, source_failure_text(*job.source, source_status));
    }
    const SourceInfo& info = job.source->info();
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

    if (!s.chapter_path.empty()) {
        const int chapter_status = read_chapter_file(s);
        if (chapter_status != kSetupOk) return fail(status, chapter_status);
    }

    if (s.interlaced && s.height % 32 != 0) return fail(status, kStatusInterlacedHeight);
    set_picture_sizes(s);
    const int frames_status = settle_frame_range(s);
    if (frames_status != kSetupOk) return fail(status, frames_status);

    if (s.preview_on) report.preview_requested();
    mark_last_frame(s);
    if (s.frame_count < 4) fall_back_to_one_pass(s, job.ini);
    // The pass count and the chapter count may have changed since the settings
    // were first shown.
    report.settings_in_effect(s);

    s.frame_rate = frame_rate_of(s.frame_rate_num, s.frame_rate_den);
    s.frame_rate_code = frame_rate_code_for(s.frame_rate);
    if (s.frame_rate_code == 0) {
        return fail(
            status, kStatusInvalidFrameRate,
            std::to_string(s.frame_rate_num) + "/" + std::to_string(s.frame_rate_den) + " fps");
    }
    s.bitrate_class = bitrate_class_for(s.bitrate, s.mb_count);

    // Output files. Opening truncates an existing stream, which is all that
    // removing it first would do for a plain file; removing by name would
    // instead delete a device or link the user named (/dev/stdout) and put a
    // plain file in its place. An output that is the input itself is refused:
    // truncating it would destroy the source before it is read.
    std::error_code same_error;
    if (!is_standard_input_path(s.input_path) &&
        std::filesystem::equivalent(s.input_path, s.output_path, same_error)) {
        return fail(status, kStatusCannotOpenOutput);
    }
    if (create_output_file(job.output, s.output_path)) {
        return fail(status, kStatusCannotOpenOutput);
    }
    if (s.pass_count >= 2) {
        if (create_stats_file(job.stats, s.output_path)) {
            return fail(status, kStatusCannotCreateStats);
        }
        s.stats_path = job.stats.path;
    }
    if (s.log_enabled && !open_log_file(job.log, s.log_path)) {
        return fail(status, kStatusCannotOpenLog);
    }

    // Coding tables and header values.
    load_matrices(s);
    build_matrix_tables(s, job.quant_tables);
    reset_gop_buffer(job.gop_buffer);
    job.frame_store.set_picture_size(s.width, s.height);
    s.bitrate_threshold = bitrate_threshold_for(s.width, s.height);
    s.timecode_start_frames = timecode_frames(s.timecode_start, s.frame_rate);

    job.start_message = start_message(job.arguments.argument_count, s.ini_used);
    if (!job.start_message.empty()) report.status_message(job.start_message);

    status.set(kSetupOk);
    return kSetupOk;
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
