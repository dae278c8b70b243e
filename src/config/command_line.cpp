#include "config/command_line.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "config/free_format.h"
#include "config/matrix_catalogue.h"
#include "config/settings_derivation.h"
#include "config/setup_status.h"

namespace vomex {
namespace {

struct OptionSpec {
    std::string_view name;
    int value_count;  // 0: the slot receives the option's own text
    ArgumentSlot first;
    ArgumentSlot second;
};

constexpr std::array<OptionSpec, 22> kOptions = {{
    {"-i", 1, ArgumentSlot::input, ArgumentSlot::input},
    {"-o", 1, ArgumentSlot::output, ArgumentSlot::output},
    {"-b", 1, ArgumentSlot::bitrate, ArgumentSlot::bitrate},
    {"-maxbitrate", 1, ArgumentSlot::max_bitrate, ArgumentSlot::max_bitrate},
    {"-aspectratio", 1, ArgumentSlot::aspect_ratio, ArgumentSlot::aspect_ratio},
    {"-gop", 2, ArgumentSlot::gop_length, ArgumentSlot::gop_b_frames},
    {"-profile", 1, ArgumentSlot::profile, ArgumentSlot::profile},
    {"-scene", 0, ArgumentSlot::scene, ArgumentSlot::scene},
    {"-noscene", 0, ArgumentSlot::scene, ArgumentSlot::scene},
    {"-interlaced", 0, ArgumentSlot::interlaced, ArgumentSlot::interlaced},
    {"-nointerlaced", 0, ArgumentSlot::interlaced, ArgumentSlot::interlaced},
    {"-ini", 1, ArgumentSlot::ini, ArgumentSlot::ini},
    {"-log", 1, ArgumentSlot::log, ArgumentSlot::log},
    {"-tff", 0, ArgumentSlot::tff, ArgumentSlot::tff},
    {"-bff", 0, ArgumentSlot::bff, ArgumentSlot::bff},
    {"-matrix", 1, ArgumentSlot::matrix, ArgumentSlot::matrix},
    {"-bias", 1, ArgumentSlot::bias, ArgumentSlot::bias},
    {"-dc_prec", 1, ArgumentSlot::dc_prec, ArgumentSlot::dc_prec},
    {"-frames", 2, ArgumentSlot::frames_start, ArgumentSlot::frames_end},
    {"-chapter", 1, ArgumentSlot::chapter, ArgumentSlot::chapter},
    {"-previewfile", 1, ArgumentSlot::preview_file, ArgumentSlot::preview_file},
}};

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

// A kbit/s value in bit/s; a rate that does not fit in 32 bits cannot be read.
std::optional<std::int32_t> read_kbit_rate(std::string_view text) {
    const std::optional<std::int32_t> kbit = read_free_integer(text);
    if (!kbit) return std::nullopt;
    const std::int64_t bits = static_cast<std::int64_t>(*kbit) * 1000;
    if (bits > INT32_MAX || bits < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(bits);
}

}  // namespace

bool CapturedArguments::given(ArgumentSlot s) const {
    const std::string& text = slot(s);
    return std::any_of(text.begin(), text.end(), [](char c) { return !is_blank(c); });
}

CapturedArguments capture_arguments(std::span<const char* const> argv) {
    CapturedArguments args;
    const std::size_t n = argv.size();
    args.argument_count = n > 0 ? static_cast<int>(n - 1) : 0;
    for (std::size_t i = 1; i < n; ++i) {
        std::string_view raw = argv[i] != nullptr ? std::string_view(argv[i]) : std::string_view();
        if (raw.size() > static_cast<std::size_t>(kTextLength)) raw = raw.substr(0, kTextLength);
        const std::string name = to_lower(trim_trailing_blanks(raw));
        if (name == "-h" || name == "--help") args.help_requested = true;
        if (name == "--version") args.version_requested = true;
        for (const OptionSpec& option : kOptions) {
            if (name != option.name) continue;
            if (option.value_count == 0) {
                args.slot(option.first) = option.name;
                break;
            }
            // Values are copied as given: file names keep their case.
            const ArgumentSlot targets[2] = {option.first, option.second};
            for (int v = 0; v < option.value_count && i + 1 < n; ++v) {
                ++i;
                args.slot(targets[v]) = argv[i] != nullptr ? argv[i] : "";
            }
            break;
        }
    }
    return args;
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
    return 3;
}

int profile_from_name(std::string_view name) {
    const std::string lower = to_lower(trim_trailing_blanks(name));
    for (std::size_t p = 0; p < kProfileNames.size(); ++p) {
        if (kProfileNames[p] == lower) return static_cast<int>(p) + 1;
    }
    return 0;
}

int apply_arguments(const CapturedArguments& args, EncoderSettings& s) {
    using S = ArgumentSlot;
    auto given = [&](S slot) { return args.given(slot); };
    auto text = [&](S slot) -> const std::string& { return args.slot(slot); };

    if (given(S::input)) {
        s.input_path = text(S::input);
        s.input_given = true;
    }
    if (given(S::output)) {
        s.output_path = text(S::output);
        s.output_given = true;
    }
    if (given(S::log)) {
        s.log_path = text(S::log);
        s.log_enabled = true;
    }

    if (given(S::bitrate)) {
        const std::optional<std::int32_t> rate = read_kbit_rate(text(S::bitrate));
        if (!rate) return kStatusBadBitrate;
        s.bitrate = *rate;
        s.bitrate_given = true;
    }
    if (given(S::max_bitrate)) {
        const std::optional<std::int32_t> rate = read_kbit_rate(text(S::max_bitrate));
        if (!rate) return kStatusBadMaxBitrate;
        s.max_bitrate = *rate;
        s.max_bitrate_given = true;
    }
    s.min_bitrate = minimum_bitrate(s.bitrate, s.max_bitrate);

    if (given(S::aspect_ratio))
        s.aspect_ratio_code = aspect_ratio_code_from_text(text(S::aspect_ratio));

    if (given(S::gop_length)) {
        const std::optional<std::int32_t> length = read_free_integer(text(S::gop_length));
        if (!length) return kStatusBadGopLength;
        s.gop_length = std::clamp<std::int32_t>(*length, 1, 36);
        s.gop_auto = false;
    }
    if (given(S::gop_b_frames)) {
        const std::optional<std::int32_t> b_frames = read_free_integer(text(S::gop_b_frames));
        if (!b_frames) return kStatusBadGopBFrames;
        s.b_frames = std::clamp<std::int32_t>(*b_frames, 0, 2);
        s.gop_auto = false;
    }

    if (given(S::profile)) {
        s.profile = profile_from_name(text(S::profile));
        s.search_level = search_level_for_profile(s.profile);
    }

    if (given(S::scene)) s.scene_change_detection = text(S::scene) == "-scene";

    if (given(S::interlaced)) {
        if (text(S::interlaced) == "-interlaced") {
            s.interlaced = true;
            // The field order stays as the INI step left it: the order its
            // *TFF/*BFF lines named, else top. The scan is the INI file's named
            // method, else alternate.
            s.alternate_scan =
                s.scan_method == ScanMethod::automatic || s.scan_method == ScanMethod::alternate;
        } else {
            s.interlaced = false;
        }
    }

    if (given(S::tff)) s.field_order = FieldOrder::top;
    if (given(S::bff)) s.field_order = FieldOrder::bottom;

    if (given(S::matrix)) s.matrix_code = matrix_code_from_command_line_name(text(S::matrix));

    if (given(S::bias)) {
        const std::optional<std::int32_t> bias = read_free_integer(text(S::bias));
        if (!bias) return kStatusBadBias;
        s.bias = std::clamp<std::int32_t>(*bias, 0, 100);
    }

    if (given(S::dc_prec)) {
        const std::optional<std::int32_t> bits = read_free_integer(text(S::dc_prec));
        if (!bits) return kStatusBadDcPrecision;
        s.dc_precision_code =
            static_cast<int>(std::clamp<std::int64_t>(std::int64_t{*bits} - 8, 0, 3));
    }

    if (given(S::frames_start)) {
        const std::optional<std::int32_t> start = read_free_integer(text(S::frames_start));
        if (!start) return kStatusBadStartFrame;
        s.start_frame = *start;
    }
    if (given(S::frames_end)) {
        const std::optional<std::int32_t> end = read_free_integer(text(S::frames_end));
        if (!end) return kStatusBadEndFrame;
        s.end_frame = *end;
    }

    if (given(S::chapter)) s.chapter_path = text(S::chapter);
    // A preview file is only written while the preview is on.
    if (given(S::preview_file)) {
        s.preview_path = text(S::preview_file);
        s.preview_on = true;
    }

    return kSetupOk;
}

std::string_view command_line_help() {
    return "Usage: vomex -i <input> -o <output.m2v> [options]\n"
           "\n"
           "Input is any video file FFmpeg reads (.mkv, .mp4, .mpg, .vob, .ts, .m2v, .avi,\n"
           "...), a DGIndex project (.d2v), an AviSynth script (.avs) or YUV4MPEG2 (.y4m,\n"
           "or '-' for standard input). Options may also be set in an INI file; the\n"
           "command line overrides it. Bitrates are in kbit/s.\n"
           "\n"
           "An .avs script is run by AviSynth+ (libavisynth.so, found by the normal\n"
           "library search or LD_LIBRARY_PATH) and must return YV12 or I420 video; it is\n"
           "imported again before each pass.\n"
           "\n"
           "  -i <file>              input file ('-' reads YUV4MPEG2 from standard input)\n"
           "  -o <file>              output MPEG-2 video elementary stream\n"
           "  -b <kbit/s>            average bitrate of the two-pass mode\n"
           "  -maxbitrate <kbit/s>   maximum bitrate\n"
           "  -aspectratio <ratio>   1:1, 4:3, 16:9 or 2.21:1 (default 16:9)\n"
           "  -gop <length> <b>      fixed GOP length (1-36) and B-pictures between references "
           "(0-2)\n"
           "  -profile <name>        speed profile: fast, normal, good or best\n"
           "  -scene                 scene-change detection on (default)\n"
           "  -noscene               scene-change detection off\n"
           "  -interlaced            interlaced coding\n"
           "  -nointerlaced          progressive coding (default)\n"
           "  -tff                   top field first (default)\n"
           "  -bff                   bottom field first\n"
           "  -matrix <name>         quantizer matrices: mpeg, vx, notch, qlb, kelvi1cd, dorn1,\n"
           "                         hvsgood, hvsbetter, hvsbest, orumat6 or orumat7\n"
           "  -bias <percent>        bit allocation bias of the two-pass mode (0-100)\n"
           "  -dc_prec <bits>        intra DC precision, 8 to 11 bits (default 9)\n"
           "  -frames <start> <end>  first and last source frame to encode (end 0: last frame)\n"
           "  -chapter <file>        chapter file: frames where a new GOP must start\n"
           "  -ini <file>            INI file to read instead of VX.ini in the program folder\n"
           "  -log <file>            log file (appended to when it exists)\n"
           "  -previewfile <file>    switch the preview on and write each preview picture to\n"
           "                         this 24-bit BMP file (replaced whole each time)\n"
           "  -h, --help             show this help and exit\n"
           "  --version              show the version and exit\n";
}

std::string_view version_text() {
    return "Vomex 0.17.0.0";
}

}  // namespace vomex
