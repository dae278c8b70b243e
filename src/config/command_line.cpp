#include "config/command_line.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "config/disc_fit.h"
#include "config/dvd_target.h"
#include "config/free_format.h"
#include "config/free_list.h"
#include "config/matrix_catalogue.h"
#include "config/nearest_name.h"
#include "config/option_hints.h"
#include "config/rate_text.h"
#include "config/settings_derivation.h"
#include "config/setup_status.h"
#include "config/value_checks.h"

namespace vomex {
namespace {

using S = ArgumentSlot;

// Applies one option from its captured slots; returns 0 or the option's
// failure status (with notes.detail).
using ApplyOption = int (*)(const CapturedArguments&, EncoderSettings&, SetupNotes&);

struct OptionRow {
    std::string_view name;
    // The values it takes, as --help names them ("" for a switch, whose slot
    // receives the option's own text).
    std::string_view value_names;
    int value_count;
    ArgumentSlot first;
    ArgumentSlot second;  // the same as first for options of one value
    std::string_view help;
    // nullptr when another row applies the slot (the second of a pair) or the
    // option acts before the setup's apply step (-ini).
    ApplyOption apply;
};

constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim_trailing_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// ---- Appliers -------------------------------------------------------------

// path and given: the settings' members (of whichever settings record holds
// them) for the file name and for whether it was given.
template <auto path, auto given, ArgumentSlot slot>
int apply_file(const CapturedArguments& args, EncoderSettings& s, SetupNotes&) {
    s.*path = args.slot(slot);
    if constexpr (!std::is_same_v<decltype(given), std::nullptr_t>) s.*given = true;
    return kSetupOk;
}

// A bitrate (kbit/s, or with a k or M suffix) in bit/s, refused when it is
// no bitrate or lies outside low ... high kbit/s. high keeps the bit/s value
// within 32 bits.
int read_rate(const std::string& text, std::int32_t low, std::int32_t high, int status,
              std::int32_t& bits, SetupNotes& notes) {
    const RateReading rate = read_rate_kbit(text);
    if (!rate.kbit) {
        notes.detail = ": " + rate.reason;
        return status;
    }
    if (*rate.kbit < low || *rate.kbit > high) {
        notes.detail = outside_detail(*rate.kbit, low, high, " kbit/s");
        return status;
    }
    bits = static_cast<std::int32_t>(*rate.kbit * 1000);
    return kSetupOk;
}

int apply_bitrate(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    // Not limited above: the average may exceed the maximum, as designed.
    const int status =
        read_rate(args.slot(S::bitrate), 1, INT32_MAX / 1000, kStatusBadBitrate, s.bitrate, notes);
    if (status == kSetupOk) s.bitrate_given = true;
    return status;
}

int apply_max_bitrate(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    const int status = read_rate(args.slot(S::max_bitrate), kMinHeaderBitrateKbps,
                                 kMaxHeaderBitrateKbps, kStatusBadMaxBitrate, s.max_bitrate, notes);
    if (status == kSetupOk) s.max_bitrate_given = true;
    return status;
}

int apply_aspect_ratio(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    const std::string& text = args.slot(S::aspect_ratio);
    s.aspect_ratio_code = aspect_ratio_code_from_text(text);
    s.aspect_origin = AspectOrigin::given;
    if (s.aspect_ratio_code == 0) {
        s.aspect_ratio_code = 3;
        notes.warn("-aspectratio " + text + " is not 1:1, 4:3, 16:9 or 2.21:1, 16:9 used");
    }
    return kSetupOk;
}

// An integer limited to low ... high, with a warning when it was outside.
int read_limited(const std::string& text, std::string_view what, long long low, long long high,
                 int status, int& out, SetupNotes& notes) {
    const std::optional<std::int32_t> value = read_free_integer(text);
    if (!value) {
        notes.detail = ": " + integer_refusal(text);
        return status;
    }
    out = static_cast<int>(std::clamp<long long>(*value, low, high));
    if (out != *value) notes.warn(limited_warning(what, *value, low, high, out));
    return kSetupOk;
}

int apply_gop(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    if (read_limited(args.slot(S::gop_length), "-gop length", 1, 36, kStatusBadGopLength,
                     s.gop_length, notes) != kSetupOk) {
        return kStatusBadGopLength;
    }
    s.gop_auto = false;
    return read_limited(args.slot(S::gop_b_frames), "-gop B-pictures", 0, 2, kStatusBadGopBFrames,
                        s.b_frames, notes);
}

int apply_profile(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    const std::string& name = args.slot(S::profile);
    s.profile = profile_from_name(name);
    s.search_level = search_level_for_profile(s.profile);
    if (s.profile == 0) {
        notes.warn("-profile " + name + " is not fast, normal, good or best, search level " +
                   std::to_string(s.search_level) + " used");
    }
    return kSetupOk;
}

int apply_scene(const CapturedArguments& args, EncoderSettings& s, SetupNotes&) {
    s.scene_change_detection = args.slot(S::scene) == "-scene";
    return kSetupOk;
}

int apply_interlaced(const CapturedArguments& args, EncoderSettings& s, SetupNotes&) {
    if (args.slot(S::interlaced) != "-interlaced") {
        s.interlaced = false;
        return kSetupOk;
    }
    s.interlaced = true;
    // The field order stays as the INI step left it: the order its *TFF/*BFF
    // lines named, else top. The scan is the INI file's named method, else
    // alternate.
    s.alternate_scan =
        s.scan_method == ScanMethod::automatic || s.scan_method == ScanMethod::alternate;
    return kSetupOk;
}

// -tff, then -bff: -bff wins when both are given, whatever their order.
int apply_field_order(const CapturedArguments& args, EncoderSettings& s, SetupNotes&) {
    if (args.given(S::tff)) s.field_order = FieldOrder::top;
    if (args.given(S::bff)) s.field_order = FieldOrder::bottom;
    return kSetupOk;
}

int apply_matrix(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    const std::string& name = args.slot(S::matrix);
    s.matrix_code = matrix_code_from_command_line_name(name);
    if (matrix_catalogue()[static_cast<std::size_t>(s.matrix_code - 1)].command_line_name !=
        to_lower(trim_trailing_blanks(name))) {
        notes.warn("-matrix " + name + " is not a matrix name, mpeg used");
    }
    return kSetupOk;
}

int apply_bias(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    return read_limited(args.slot(S::bias), "-bias", 0, 100, kStatusBadBias, s.bias, notes);
}

int apply_dc_prec(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    int bits = 0;
    const int status =
        read_limited(args.slot(S::dc_prec), "-dc_prec", 8, 11, kStatusBadDcPrecision, bits, notes);
    if (status == kSetupOk) s.dc_precision_code = bits - 8;
    return status;
}

// A preview file is only written while the preview is on.
int apply_preview_file(const CapturedArguments& args, EncoderSettings& s, SetupNotes&) {
    s.preview_path = args.slot(S::preview_file);
    s.preview_on = true;
    return kSetupOk;
}

// The setup opens it with the other files the job writes.
int apply_progress(const CapturedArguments& args, EncoderSettings& s, SetupNotes&) {
    s.progress_path = args.slot(S::progress);
    return kSetupOk;
}

int apply_picture_stats(const CapturedArguments& args, EncoderSettings& s, SetupNotes&) {
    s.picture_stats_path = args.slot(S::picture_stats);
    return kSetupOk;
}

int apply_psnr(const CapturedArguments&, EncoderSettings& s, SetupNotes&) {
    s.psnr = true;
    return kSetupOk;
}

// 0 is every processor the process may run on; more than kMaxThreads is
// taken as kMaxThreads with a warning.
int apply_threads(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    const std::string& text = args.slot(S::threads);
    const std::optional<std::int32_t> threads = read_free_integer(text);
    if (!threads) {
        notes.detail = ": " + integer_refusal(text);
        return kStatusBadThreads;
    }
    if (*threads < 0) {
        notes.detail = ": " + std::to_string(*threads) + " is below 0 (0 is every processor)";
        return kStatusBadThreads;
    }
    s.threads = std::min<std::int32_t>(*threads, kMaxThreads);
    if (s.threads != *threads) {
        notes.warn(limited_warning("-threads", *threads, 0, kMaxThreads, s.threads));
    }
    return kSetupOk;
}

// The setup checks it against the source's rate and the coding.
int apply_pulldown(const CapturedArguments&, EncoderSettings& s, SetupNotes&) {
    s.pulldown = true;
    return kSetupOk;
}

int apply_quality_tools(const CapturedArguments& args, EncoderSettings& s, SetupNotes&) {
    s.quality_tools = args.slot(S::quality_tools) == "-hq";
    s.quality_tools_refused = !s.quality_tools;
    return kSetupOk;
}

// An option whose text `parse` turns into the value of `field`; any other
// text refuses the job with `status`, naming it.
template <auto parse, auto field, ArgumentSlot slot, int status>
int apply_parsed(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    const auto value = parse(args.slot(slot));
    if (!value) {
        notes.detail = ": " + args.slot(slot);
        return status;
    }
    s.*field = *value;
    return kSetupOk;
}

std::optional<int> dvd_width_from_text(std::string_view text) {
    const std::optional<std::int32_t> width = read_free_integer(text);
    if (!width || std::find(kDvdWidths.begin(), kDvdWidths.end(), *width) == kDvdWidths.end()) {
        return std::nullopt;
    }
    return *width;
}

int apply_audio_kbps(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    const std::optional<std::int32_t> kbps = read_free_integer(args.slot(S::audio_kbps));
    constexpr std::int32_t kMostAudioKbps = 100'000;
    if (!kbps || *kbps < 0 || *kbps > kMostAudioKbps) {
        if (kbps) notes.detail = outside_detail(*kbps, 0, kMostAudioKbps, " kbit/s");
        return kStatusBadAudioKbps;
    }
    s.audio_kbps = *kbps;
    s.audio_kbps_given = true;
    return kSetupOk;
}

// "none", or stream numbers from 1 separated by commas, each once.
int apply_audio_choice(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    const std::string& text = args.slot(S::audio);
    s.audio_streams.clear();
    s.audio_none = text == "none";
    if (s.audio_none) return kSetupOk;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::optional<std::int32_t> number = read_free_integer(text.substr(at, comma - at));
        if (!number || *number < 1 ||
            std::find(s.audio_streams.begin(), s.audio_streams.end(), *number) !=
                s.audio_streams.end()) {
            notes.detail = ": " + text;
            return kStatusBadAudio;
        }
        s.audio_streams.push_back(*number);
        at = comma + 1;
    }
    return kSetupOk;
}

// Four numbers of 0 or more, separated by commas.
int apply_crop(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    const std::string& text = args.slot(S::crop);
    std::array<int, 4> crop{};
    std::size_t start = 0;
    for (std::size_t k = 0; k < crop.size(); ++k) {
        const std::size_t comma = k + 1 < crop.size() ? text.find(',', start) : text.size();
        const std::optional<std::int32_t> value =
            comma == std::string::npos ? std::nullopt
                                       : read_free_integer(text.substr(start, comma - start));
        if (!value || *value < 0) {
            notes.detail = ": " + text;
            return kStatusBadCrop;
        }
        crop[k] = *value;
        start = comma + 1;
    }
    s.crop = crop;
    return kSetupOk;
}

// Read as given; the setup tests them against each other and the source.
int apply_frames(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    const std::optional<std::int32_t> start = read_free_integer(args.slot(S::frames_start));
    if (!start) {
        notes.detail = ": " + integer_refusal(args.slot(S::frames_start));
        return kStatusBadStartFrame;
    }
    s.start_frame = *start;
    const std::optional<std::int32_t> end = read_free_integer(args.slot(S::frames_end));
    if (!end) {
        notes.detail = ": " + integer_refusal(args.slot(S::frames_end));
        return kStatusBadEndFrame;
    }
    s.end_frame = *end;
    return kSetupOk;
}

// As an INI *CQ line: one pass at this quantizer, limited to 1 ... 31, unless
// *CQ_MAXBITRATE chose the maximum-bitrate mode, which then wins as it does
// over *CQ.
int apply_cq(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    const std::string& text = args.slot(S::cq);
    float quantizer = 0.0f;
    FreeListReader reader(text);
    if (reader.next_real(quantizer) != FreeItem::value) {
        notes.detail = ": " + text + " is not a quantizer (1 ... 31)";
        return kStatusBadCq;
    }
    s.cq_quant = std::clamp(quantizer, 1.0f, 31.0f);
    if (s.cq_quant != quantizer) {
        notes.warn(
            limited_warning("-cq", real_value_text(quantizer), 1, 31, real_value_text(s.cq_quant)));
    }
    s.pass_count = 1;
    if (s.cq_mbr_mode) {
        notes.warn("-cq " + real_value_text(s.cq_quant) +
                   " does not apply: *CQ_MAXBITRATE selects the maximum-bitrate mode");
        return kSetupOk;
    }
    s.cq_mode = true;
    s.vbv_check = vbv_check_for(s.pass_count, s.cq_mode, !s.vbv_check);
    return kSetupOk;
}

// The options in the order they are applied. A new option is one row here
// (and its slot above): capture, --help, the status window's marks and the
// apply step all follow from the row.
constexpr std::array<OptionRow, 36> kOptions = {{
    {"-i", "<file>", 1, S::input, S::input, "input file ('-' reads YUV4MPEG2 from standard input)",
     apply_file<&EncoderSettings::input_path, &EncoderSettings::input_given, S::input>},
    {"-o", "<file>", 1, S::output, S::output,
     "output: a DVD program stream with the audio when named .mpg or .vob, else the MPEG-2 "
     "video elementary stream",
     apply_file<&EncoderSettings::output_path, &EncoderSettings::output_given, S::output>},
    {"-log", "<file>", 1, S::log, S::log, "log file (appended to when it exists)",
     apply_file<&EncoderSettings::log_path, &EncoderSettings::log_enabled, S::log>},
    {"-b", "<kbit/s>", 1, S::bitrate, S::bitrate,
     "average bitrate of the two-pass mode (6000, 6000k and 6M are the same)", apply_bitrate},
    {"-maxbitrate", "<kbit/s>", 1, S::max_bitrate, S::max_bitrate,
     "maximum bitrate (1-104857; 9800 or 9.8M for DVD)", apply_max_bitrate},
    {"-cq", "<quantizer>", 1, S::cq, S::cq,
     "one pass at this constant quantizer (1-31, as *CQ); no bitrates needed", apply_cq},
    {"-aspectratio", "<ratio>", 1, S::aspect_ratio, S::aspect_ratio,
     "1:1, 4:3, 16:9 or 2.21:1 (default 16:9)", apply_aspect_ratio},
    {"-gop", "<length> <b>", 2, S::gop_length, S::gop_b_frames,
     "fixed GOP length (1-36) and B-pictures between references (0-2)", apply_gop},
    {"-profile", "<name>", 1, S::profile, S::profile, "speed profile: fast, normal, good or best",
     apply_profile},
    {"-scene", "", 0, S::scene, S::scene, "scene-change detection on (default)", apply_scene},
    {"-noscene", "", 0, S::scene, S::scene, "scene-change detection off", nullptr},
    {"-interlaced", "", 0, S::interlaced, S::interlaced, "interlaced coding", apply_interlaced},
    {"-nointerlaced", "", 0, S::interlaced, S::interlaced, "progressive coding (default)", nullptr},
    {"-pulldown", "", 0, S::pulldown, S::pulldown,
     "3:2 soft pulldown: a progressive 23.976 fps source (film) displays at 29.97 fps, for NTSC "
     "DVD",
     apply_pulldown},
    {"-hq", "", 0, S::quality_tools, S::quality_tools,
     "quality tools: rate-distortion choice of levels, modes and vectors and an I/P/B split from "
     "the first pass; slower, better pictures per bit",
     apply_quality_tools},
    {"-nohq", "", 0, S::quality_tools, S::quality_tools,
     "quality tools off, also with -dvd (default without -dvd)", nullptr},
    {"-dvd", "<system>", 1, S::dvd, S::dvd,
     "make a DVD-Video stream, pal or ntsc: scaled to the system's size keeping the display "
     "aspect, at its rate and field order, within its limits, -hq on",
     apply_parsed<dvd_system_from_name, &EncoderSettings::dvd, S::dvd, kStatusBadDvd>},
    {"-dvdsize", "<width>", 1, S::dvd_size, S::dvd_size,
     "picture width of -dvd: 720 (default), 704 or 352",
     apply_parsed<dvd_width_from_text, &EncoderSettings::dvd_width, S::dvd_size,
                  kStatusBadDvdSize>},
    {"-crop", "<l,t,r,b>", 1, S::crop, S::crop,
     "with -dvd: source samples cut at the left, top, right and bottom before scaling (even)",
     apply_crop},
    {"-fit", "<size>", 1, S::fit, S::fit,
     "two-pass average bitrate that fills a size with the video, -audiokbps and the DVD "
     "packing: 4.3G, 4400M (decimal: G is 10^9 bytes), dvd5 or dvd9; not with -b",
     apply_parsed<disc_size_from_text, &EncoderSettings::fit_bytes, S::fit, kStatusBadFit>},
    {"-audiokbps", "<kbit/s>", 1, S::audio_kbps, S::audio_kbps,
     "AC-3 rate of the audio a program stream encodes (default 192, 448 above two channels); "
     "with an .m2v, the other streams that share the -fit size (default 0)",
     apply_audio_kbps},
    {"-audio", "<list>", 1, S::audio, S::audio,
     "audio streams of a program stream: numbers from 1 (1,2), or none (default: all)",
     apply_audio_choice},
    {"-audiofile", "<file>", 1, S::audio_file, S::audio_file,
     "the program stream's audio from this file instead of the input",
     apply_file<&EncoderSettings::audio_file, &EncoderSettings::audio_file_given, S::audio_file>},
    {"-tff", "", 0, S::tff, S::bff, "top field first (default)", apply_field_order},
    {"-bff", "", 0, S::bff, S::bff, "bottom field first", nullptr},
    {"-matrix", "<name>", 1, S::matrix, S::matrix,
     "quantizer matrices: mpeg, vx, notch, qlb, kelvi1cd, dorn1, hvsgood, hvsbetter, hvsbest, "
     "orumat6 or orumat7",
     apply_matrix},
    {"-bias", "<percent>", 1, S::bias, S::bias, "bit allocation bias of the two-pass mode (0-100)",
     apply_bias},
    {"-dc_prec", "<bits>", 1, S::dc_prec, S::dc_prec,
     "intra DC precision, 8 to 11 bits (default 9)", apply_dc_prec},
    {"-frames", "<start> <end>", 2, S::frames_start, S::frames_end,
     "first and last source frame; 0 0 (the default) is every frame, and an end of 0 means the "
     "last frame only with a start of 0",
     apply_frames},
    {"-chapter", "<file>", 1, S::chapter, S::chapter,
     "chapter file: frames where a new GOP must start",
     apply_file<&EncoderSettings::chapter_path, nullptr, S::chapter>},
    {"-ini", "<file>", 1, S::ini, S::ini, "INI file to read instead of VX.ini beside the program",
     nullptr},
    {"-previewfile", "<file>", 1, S::preview_file, S::preview_file,
     "switch the preview on and write each preview picture to this 24-bit BMP file (replaced "
     "whole each time)",
     apply_preview_file},
    {"-threads", "<n>", 1, S::threads, S::threads,
     "threads to code with (default 0: every processor); the output is the same for every n",
     apply_threads},
    {"-progress", "<file|->", 1, S::progress, S::progress,
     "write key=value progress blocks (frame, pass, fps, bitrate_kbps, out_bytes, elapsed_s, "
     "eta_s, state) about once a second to this file, or to standard output for -",
     apply_progress},
    {"-stats", "<file>", 1, S::picture_stats, S::picture_stats,
     "write one CSV row per picture of the stream to this file: display and coding number, "
     "type, bits, quantizer (and PSNR-Y with -psnr)",
     apply_picture_stats},
    {"-psnr", "", 0, S::psnr, S::psnr,
     "measure each picture's luma PSNR against the source: in the -stats rows and the summary "
     "(costs a little time)",
     apply_psnr},
}};

const OptionRow* find_option(std::string_view name) {
    for (const OptionRow& option : kOptions) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// The option an unknown name most likely meant ("--output": -o, "-maxbitrat":
// -maxbitrate); empty when nothing is near.
std::string_view suggested_option(std::string_view typed) {
    std::string_view bare = typed;
    while (bare.starts_with('-')) bare.remove_prefix(1);
    const std::string_view alias = option_for_other_spelling(bare);
    if (!alias.empty()) return alias;
    std::array<std::string_view, kOptions.size()> names{};
    for (std::size_t i = 0; i < kOptions.size(); ++i) names[i] = kOptions[i].name;
    std::string single_dash(1, '-');
    single_dash.append(bare);
    if (find_option(single_dash) != nullptr) return find_option(single_dash)->name;
    return nearest_name(single_dash, names, 2);
}

void note_problem(CapturedArguments& args, ArgumentProblem problem, std::string_view argument) {
    if (args.problem != ArgumentProblem::none) return;
    args.problem = problem;
    args.problem_argument = argument;
}

struct AspectText {
    std::string_view text;
    int code;
};

constexpr std::array<AspectText, 8> kAspectTexts = {{
    {"1:1", 1},
    {"4:3", 2},
    {"3:4", 2},
    {"16:9", 3},
    {"9:16", 3},
    {"2:21", 4},
    {"2.21:1", 4},
    {"1:2.21", 4},
}};

constexpr std::array<std::string_view, 4> kProfileNames = {"fast", "normal", "good", "best"};

}  // namespace

bool CapturedArguments::given(ArgumentSlot s) const {
    const std::string& text = slot(s);
    return std::any_of(text.begin(), text.end(), [](char c) { return !is_blank(c); });
}

CapturedArguments capture_arguments(std::span<const char* const> argv) {
    CapturedArguments args;
    const std::size_t n = argv.size();
    args.argument_count = n > 0 ? static_cast<int>(n - 1) : 0;
    auto argument = [&argv](std::size_t i) {
        return argv[i] != nullptr ? std::string_view(argv[i]) : std::string_view();
    };
    for (std::size_t i = 1; i < n; ++i) {
        std::string_view raw = argument(i);
        if (raw.size() > static_cast<std::size_t>(kTextLength)) raw = raw.substr(0, kTextLength);
        const std::string name = to_lower(trim_trailing_blanks(raw));
        if (name == "-h" || name == "--help") {
            args.help_requested = true;
            continue;
        }
        if (name == "--version" || name == "-version" || name == "-v") {
            args.version_requested = true;
            continue;
        }
        const OptionRow* option = find_option(name);
        if (option == nullptr) {
            const bool looks_like_option = raw.size() > 1 && raw.front() == '-';
            note_problem(
                args,
                looks_like_option ? ArgumentProblem::unknown_option : ArgumentProblem::stray_word,
                raw);
            continue;
        }
        if (option->value_count == 0) {
            args.slot(option->first) = option->name;
            continue;
        }
        // Values are copied as given: file names keep their case.
        const ArgumentSlot targets[2] = {option->first, option->second};
        for (int v = 0; v < option->value_count; ++v) {
            if (i + 1 >= n) {
                note_problem(args, ArgumentProblem::missing_value, option->name);
                break;
            }
            ++i;
            args.slot(targets[v]) = std::string(argument(i));
            if (!args.given(targets[v]))
                note_problem(args, ArgumentProblem::missing_value, option->name);
        }
    }
    return args;
}

int argument_problem_status(const CapturedArguments& args, SetupNotes& notes) {
    const std::string& argument = args.problem_argument;
    switch (args.problem) {
        case ArgumentProblem::none:
            return kSetupOk;
        case ArgumentProblem::unknown_option: {
            notes.detail = " " + argument;
            const std::string_view meant = suggested_option(to_lower(argument));
            if (!meant.empty()) notes.detail += " (did you mean " + std::string(meant) + "?)";
            notes.detail += ", see --help";
            return kStatusUnknownOption;
        }
        case ArgumentProblem::missing_value: {
            const OptionRow* option = find_option(argument);
            notes.detail = ": " + argument + " needs " +
                           std::string(option != nullptr ? option->value_names : "a value") +
                           ", see --help";
            return kStatusMissingValue;
        }
        case ArgumentProblem::stray_word:
            notes.detail = " " + argument + ", see --help";
            return kStatusStrayArgument;
    }
    return kSetupOk;
}

void apply_ini_argument(const CapturedArguments& args, EncoderSettings& settings) {
    if (!args.given(ArgumentSlot::ini)) return;
    settings.ini_path = args.slot(ArgumentSlot::ini);
    settings.ini_used = true;
}

int aspect_ratio_code_from_text(std::string_view text) {
    text = trim_trailing_blanks(text);
    for (const AspectText& entry : kAspectTexts) {
        if (entry.text == text) return entry.code;
    }
    return 0;
}

int profile_from_name(std::string_view name) {
    const std::string lower = to_lower(trim_trailing_blanks(name));
    for (std::size_t p = 0; p < kProfileNames.size(); ++p) {
        if (kProfileNames[p] == lower) return static_cast<int>(p) + 1;
    }
    return 0;
}

int apply_arguments(const CapturedArguments& args, EncoderSettings& s, SetupNotes& notes) {
    for (const OptionRow& option : kOptions) {
        if (option.apply == nullptr) continue;
        if (!args.given(option.first) && !args.given(option.second)) continue;
        const int status = option.apply(args, s, notes);
        if (status != kSetupOk) {
            const std::string_view example = option_value_example(option.name);
            if (!example.empty()) notes.detail += ", e.g. " + std::string(example);
            return status;
        }
    }
    // Whether or not either rate was given.
    s.min_bitrate = minimum_bitrate(s.bitrate, s.max_bitrate);
    return kSetupOk;
}

std::string command_line_help() {
    constexpr std::size_t kHelpColumn = 25;
    std::string text =
        "Usage: vomex -i <input> -o <output.m2v> [options]\n"
        "\n"
        "Input is any video file FFmpeg reads (.mkv, .mp4, .mpg, .vob, .ts, .m2v, .avi,\n"
        "...), a DGIndex project (.d2v), an AviSynth script (.avs) or YUV4MPEG2 (.y4m,\n"
        "or '-' for standard input). Options may also be set in an INI file; the\n"
        "command line overrides it. Bitrates are in kbit/s; a k suffix says the\n"
        "same (6000k) and an M suffix means Mbit/s (6M is 6000 kbit/s).\n"
        "\n"
        "An .avs script is run by AviSynth+ (libavisynth.so, found by the normal\n"
        "library search or LD_LIBRARY_PATH) and must return YV12 or I420 video; it is\n"
        "imported again before each pass.\n"
        "\n";
    constexpr std::size_t kHelpWidth = 96;
    // The description from column 25, wrapped at word boundaries.
    auto add = [&text](std::string_view left, std::string_view help) {
        std::string line = "  ";
        line.append(left);
        line.append(line.size() < kHelpColumn ? kHelpColumn - line.size() : 1, ' ');
        while (line.size() + help.size() > kHelpWidth) {
            const std::size_t cut = help.rfind(' ', kHelpWidth - line.size());
            if (cut == std::string_view::npos || cut == 0) break;
            text.append(line).append(help.substr(0, cut)).append("\n");
            help.remove_prefix(cut + 1);
            line.assign(kHelpColumn, ' ');
        }
        text.append(line).append(help).append("\n");
    };
    for (const OptionRow& option : kOptions) {
        std::string left(option.name);
        if (!option.value_names.empty()) left.append(" ").append(option.value_names);
        add(left, option.help);
    }
    add("-h, --help", "show this help and exit");
    add("-v, --version", "show the version and exit");
    return text;
}

std::string_view version_text() {
    return "Vomex 0.17.0.0";
}

}  // namespace vomex
