#include "config/ini_file.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "config/dvd_target.h"
#include "config/free_list.h"
#include "config/ini_key_hints.h"
#include "config/matrix_catalogue.h"
#include "config/rate_text.h"
#include "config/settings_derivation.h"
#include "config/setup_status.h"
#include "config/text_lines.h"
#include "config/time_code.h"
#include "config/value_checks.h"

namespace vomex {
namespace {

enum class Key {
    infile,
    outfile,
    logfile,
    frames,
    cq,
    bitrate,
    max_bitrate,
    preview,
    preview_file,
    profile,
    aspect,
    cq_max_bitrate,
    last_iframe,
    cq_p_factor,
    cq_b_factor,
    cpu,
    gop,
    dc_prec,
    scan_method,
    timecode,
    matrix,
    custom_matrix,
    bias,
    closed_gops,
    no_vbv,
    no_scd,
    chapter,
    interlaced,
    pulldown,
    tff,
    bff,
    wait,
    no_seq_endcode,
    shutdown,
    threads,
    quality_tools,
    dvd,
};

struct KeyRow {
    std::string_view keyword;  // compared over its own length from column 1
    Key key;
};

// *CQ carries its blank so that it stays apart from *CQ_MAXBITRATE and the
// factor keys.
constexpr std::array<KeyRow, 37> kKeys = {{
    {"*INFILE", Key::infile},
    {"*OUTFILE", Key::outfile},
    {"*LOGFILE", Key::logfile},
    {"*FRAMES", Key::frames},
    {"*CQ ", Key::cq},
    {"*BITRATE", Key::bitrate},
    {"*MAXBITRATE", Key::max_bitrate},
    {"*PREVIEWFILE", Key::preview_file},  // before *PREVIEW, which it begins with
    {"*PREVIEW", Key::preview},
    {"*PROFILE", Key::profile},
    {"*ASPECT", Key::aspect},
    {"*CQ_MAXBITRATE", Key::cq_max_bitrate},
    {"*LASTIFRAME", Key::last_iframe},
    {"*CQ_PFACTOR", Key::cq_p_factor},
    {"*CQ_BFACTOR", Key::cq_b_factor},
    {"*CPU", Key::cpu},
    {"*GOP", Key::gop},
    {"*DC_PREC", Key::dc_prec},
    {"*SCANMETHOD", Key::scan_method},
    {"*TIMECODE", Key::timecode},
    {"*MATRIX", Key::matrix},
    {"*CUSTOMMATRIX", Key::custom_matrix},
    {"*BIAS", Key::bias},
    {"*CLOSEDGOPS", Key::closed_gops},
    {"*NOVBV", Key::no_vbv},
    {"*NOSCD", Key::no_scd},
    {"*CHAPTER", Key::chapter},
    {"*INTERLACED", Key::interlaced},
    {"*PULLDOWN", Key::pulldown},
    {"*TFF", Key::tff},
    {"*BFF", Key::bff},
    {"*WAIT", Key::wait},
    {"*NOSEQ_ENDCODE", Key::no_seq_endcode},
    {"*SHUTDOWN", Key::shutdown},
    {"*THREADS", Key::threads},
    {"*HQ", Key::quality_tools},
    {"*DVD", Key::dvd},
}};

struct NameCode {
    std::string_view name;
    int code;
};

constexpr std::array<NameCode, 4> kProfileNames = {{
    {"FAST", 1},
    {"NORM", 2},
    {"GOOD", 3},
    {"BEST", 4},
}};

constexpr std::array<NameCode, 8> kAspectNames = {{
    {"1:1", 1},
    {"3:4", 2},
    {"4:3", 2},
    {"9:16", 3},
    {"16:9", 3},
    {"2:21", 4},
    {"1:2.21", 4},
    {"2.21:1", 4},
}};

constexpr std::array<NameCode, 4> kCpuNames = {{
    {"AUTO", static_cast<int>(CpuMode::automatic)},
    {"MMX", static_cast<int>(CpuMode::mmx)},
    {"SSE2", static_cast<int>(CpuMode::sse2)},
    {"SSE3", static_cast<int>(CpuMode::sse3)},
}};

constexpr std::array<NameCode, 2> kScanNames = {{
    {"ZIGZAG", static_cast<int>(ScanMethod::zigzag)},
    {"ALT", static_cast<int>(ScanMethod::alternate)},
}};

constexpr int kNoMatch = -1;

std::string to_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// A line as the reader sees it: cut or blank-filled to 512 columns.
std::string to_columns(std::string_view text) {
    std::string line(text.substr(0, std::min<std::size_t>(text.size(), kIniLineColumns)));
    line.resize(kIniLineColumns, ' ');
    return line;
}

// Columns first ... last, 1-based and inclusive.
std::string_view columns(std::string_view line, int first, int last) {
    return line.substr(static_cast<std::size_t>(first - 1),
                       static_cast<std::size_t>(last - first + 1));
}

// Text value: leading and trailing blanks dropped, inner blanks kept.
std::string text_value(std::string_view field) {
    const std::size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = field.find_last_not_of(' ');
    return std::string(field.substr(first, last - first + 1));
}

// Tries every name at start positions 1 ... positions of the field beginning
// at column field_first; the first position where any name matches decides,
// names being tried in list order.
int search_names(std::string_view line, int field_first, int positions,
                 std::span<const NameCode> names) {
    for (int pos = 1; pos <= positions; ++pos) {
        const std::size_t start = static_cast<std::size_t>(field_first + pos - 2);
        for (const NameCode& entry : names) {
            if (line.substr(start, entry.name.size()) == entry.name) return entry.code;
        }
    }
    return kNoMatch;
}

// The keyword without the blank *CQ carries.
constexpr std::string_view key_name(std::string_view keyword) {
    while (!keyword.empty() && keyword.back() == ' ') keyword.remove_suffix(1);
    return keyword;
}

class IniReader {
  public:
    IniReader(TextLineReader& lines, IniRecord& record, EncoderSettings& settings,
              SetupNotes& notes)
        : lines_(lines), record_(record), marks_(settings.chapter_marks), notes_(notes) {}

    IniReadResult run();

  private:
    // False when the key's value cannot be read.
    bool perform(Key key, std::string_view upper, std::string_view original);
    void perform_name_key(Key key, std::string_view upper);
    bool read_integers(std::string_view field, std::span<std::int32_t> out);
    bool read_real(std::string_view field, float& out);
    bool read_kbit_rate(std::string_view field, std::int32_t low, std::int32_t high,
                        std::int32_t& out);
    bool read_custom_matrix(std::array<std::int32_t, 64>& out, int before);
    bool read_chapters(std::string_view field);
    bool read_timecode(std::string_view field);
    // The next line of the file as 512 upper-cased columns; false at the end
    // of the file or on a read error.
    bool next_line(std::string& upper);
    // "line N: <what>", for warnings about the current key's line.
    std::string at_line(std::string_view what) const;
    // A warning when the apply step will limit value to low ... high.
    void warn_limited(std::string_view what, long long value, long long low, long long high);
    void warn_limited_real(std::string_view what, float value, float low, float high);
    // A warning for a name search that found none of the key's names.
    void warn_no_name(std::string_view consequence);
    // A warning for a line that matched no key but looks like a setting.
    void warn_unmatched(std::string_view upper);

    TextLineReader& lines_;
    IniRecord& record_;
    std::vector<std::uint8_t>& marks_;
    SetupNotes& notes_;
    std::string raw_;
    std::string key_;  // the keyword of the line being performed
    std::string detail_;
    int line_number_ = 0;
    int key_line_ = 0;
    bool read_error_ = false;
};

bool IniReader::next_line(std::string& upper) {
    const TextLineReader::Result result = lines_.next(raw_);
    if (result == TextLineReader::Result::error) read_error_ = true;
    if (result != TextLineReader::Result::line) return false;
    ++line_number_;
    upper = to_upper(to_columns(raw_));
    return true;
}

std::string IniReader::at_line(std::string_view what) const {
    std::string text = "line " + std::to_string(key_line_) + ": ";
    text.append(what);
    return text;
}

void IniReader::warn_limited(std::string_view what, long long value, long long low,
                             long long high) {
    if (value >= low && value <= high) return;
    notes_.warn(limited_warning(at_line(what), value, low, high, std::clamp(value, low, high)));
}

void IniReader::warn_limited_real(std::string_view what, float value, float low, float high) {
    if (value >= low && value <= high) return;
    notes_.warn(limited_warning(at_line(what), real_value_text(value), static_cast<long long>(low),
                                static_cast<long long>(high),
                                real_value_text(std::clamp(value, low, high))));
}

void IniReader::warn_no_name(std::string_view consequence) {
    notes_.warn(at_line(key_ + " holds none of its names, " + std::string(consequence)));
}

void IniReader::warn_unmatched(std::string_view upper) {
    static constexpr std::array<std::string_view, kKeys.size()> kKeyNames = [] {
        std::array<std::string_view, kKeys.size()> names{};
        for (std::size_t i = 0; i < kKeys.size(); ++i) names[i] = key_name(kKeys[i].keyword);
        return names;
    }();
    const std::string warning = unmatched_line_warning(upper, kKeyNames);
    if (!warning.empty()) notes_.warn("line " + std::to_string(line_number_) + ": " + warning);
}

bool IniReader::read_integers(std::string_view field, std::span<std::int32_t> out) {
    FreeListReader reader(field);
    for (std::int32_t& value : out) {
        if (reader.next_integer(value) != FreeItem::value) return false;
    }
    return true;
}

bool IniReader::read_real(std::string_view field, float& out) {
    FreeListReader reader(field);
    return reader.next_real(out) == FreeItem::value;
}

// A rate in kbit/s (k and M suffixes as on the command line) within low ...
// high, which keep the bit/s value within 32 bits.
bool IniReader::read_kbit_rate(std::string_view field, std::int32_t low, std::int32_t high,
                               std::int32_t& out) {
    const RateReading rate = read_rate_kbit(field);
    if (!rate.kbit) {
        detail_ += ": " + rate.reason;
        return false;
    }
    if (*rate.kbit < low || *rate.kbit > high) {
        detail_ += outside_detail(*rate.kbit, low, high, " kbit/s");
        return false;
    }
    out = static_cast<std::int32_t>(*rate.kbit * 1000);
    return true;
}

// 64 values from the next line on, as many lines as they take; blank lines
// hold none. Values outside 2 ... 255 cannot be weights (see
// custom_matrix_value_valid) and are refused like unreadable ones. The detail
// names the line of the value that failed, or how many values the file held.
bool IniReader::read_custom_matrix(std::array<std::int32_t, 64>& out, int before) {
    std::size_t count = 0;
    std::string line;
    const std::string key = ": *CUSTOMMATRIX, line ";
    while (count < out.size()) {
        if (!next_line(line)) {
            detail_ = key + std::to_string(key_line_) + ": the file ends after " +
                      std::to_string(before + static_cast<int>(count)) + " of 128 weights";
            return false;
        }
        FreeListReader reader(line);
        while (count < out.size()) {
            std::int32_t value = 0;
            const FreeItem item = reader.next_integer(value);
            if (item == FreeItem::missing) break;
            if (item == FreeItem::bad || !custom_matrix_value_valid(value)) {
                detail_ =
                    key + std::to_string(line_number_) + ": the weights are integers 2 ... 255";
                return false;
            }
            out[count++] = value;
        }
    }
    return true;
}

// n from the key's own line, then n frame numbers, each the first value found
// from the next line on. Marks accumulate over several *CHAPTER lines.
bool IniReader::read_chapters(std::string_view field) {
    std::int32_t n = 0;
    if (!read_integers(field, std::span(&n, 1))) return false;
    if (n < 0) notes_.warn(at_line("*CHAPTER " + std::to_string(n) + " reads no chapter"));
    std::string line;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t frame = 0;
        for (;;) {
            if (!next_line(line)) return false;
            FreeListReader reader(line);
            const FreeItem item = reader.next_integer(frame);
            if (item == FreeItem::missing) continue;
            if (item == FreeItem::bad) {
                detail_ += " (frame on line " + std::to_string(line_number_) + ")";
                return false;
            }
            break;
        }
        // Below 0 lies outside the mark table: refused rather than ignored, so
        // a typing error does not silently drop a chapter.
        if (frame < 0) {
            detail_ += " (frame on line " + std::to_string(line_number_) + ")";
            return false;
        }
        if (frame > kLastChapterFrame) {
            notes_.warn("line " + std::to_string(line_number_) + ": *CHAPTER frame " +
                        std::to_string(frame) + " lies beyond the last frame a mark can hold, " +
                        std::to_string(kLastChapterFrame) + " used");
        }
        marks_[static_cast<std::size_t>(std::min(frame, kLastChapterFrame))] = 1;
    }
    // The count is the number of marks this line set; n <= 0 sets none.
    record_.chapter_count = std::max<std::int32_t>(n, 0);
    return true;
}

// Hours, minutes, seconds and frames; no component may be negative. Larger
// ones carry over (0:0:90:0 is 0:1:30:0); whether the whole reaches 24 hours
// is known only with the frame rate (timecode_overflow_detail).
bool IniReader::read_timecode(std::string_view field) {
    std::array<std::int32_t, 4> v{};
    if (!read_integers(field, v)) return false;
    for (const std::int32_t component : v) {
        if (component < 0) {
            detail_ += ": " + std::to_string(component) + " is below 0";
            return false;
        }
    }
    record_.timecode = v;
    record_.timecode_line = key_line_;
    return true;
}

// The keys whose value is a name from a list: no match is no error.
void IniReader::perform_name_key(Key key, std::string_view upper) {
    IniRecord& r = record_;
    switch (key) {
        case Key::profile: {
            const int code = search_names(upper, 10, 67, kProfileNames);
            if (code != kNoMatch) r.profile = code;
            if (code == kNoMatch) warn_no_name("the profile stays as it was");
            return;
        }
        case Key::aspect: {
            const int code = search_names(upper, 9, 66, kAspectNames);
            if (code != kNoMatch) {
                r.aspect_ratio_code = code;
                r.aspect_given = true;
            }
            if (code == kNoMatch) warn_no_name("the aspect ratio stays as it was");
            return;
        }
        case Key::cpu: {
            const int code = search_names(upper, 5, 67, kCpuNames);
            if (code != kNoMatch) r.cpu_mode = static_cast<CpuMode>(code);
            if (code == kNoMatch) warn_no_name("the processor level stays as it was");
            return;
        }
        case Key::scan_method: {
            const int code = search_names(upper, 12, 62, kScanNames);
            if (code != kNoMatch) r.scan_method = static_cast<ScanMethod>(code);
            if (code == kNoMatch) warn_no_name("the scan stays as it was");
            return;
        }
        case Key::matrix: {
            std::array<NameCode, kCatalogueEntryCount> names{};
            for (int i = 0; i < kCatalogueEntryCount; ++i) {
                const MatrixCatalogueEntry& entry = matrix_catalogue()[i];
                names[i] = {entry.ini_name, entry.code};
            }
            const int code = search_names(upper, 8, 65, names);
            r.matrix_code = code != kNoMatch ? code : 1;
            if (code == kNoMatch) warn_no_name("MPEG used");
            return;
        }
        default:
            return;
    }
}

bool IniReader::perform(Key key, std::string_view upper, std::string_view original) {
    IniRecord& r = record_;
    switch (key) {
        case Key::infile:
            r.input_path = text_value(columns(original, 9, 508));
            r.input_given = true;
            return true;
        case Key::outfile:
            r.output_path = text_value(columns(original, 10, 509));
            r.output_given = true;
            return true;
        case Key::logfile:
            r.log_path = text_value(columns(original, 10, 509));
            r.log_given = true;
            return true;
        case Key::frames: {
            std::array<std::int32_t, 2> v{};
            if (!read_integers(columns(upper, 9, 80), v)) return false;
            r.start_frame = v[0];
            r.end_frame = v[1];
            return true;
        }
        case Key::cq:
            if (!read_real(columns(upper, 5, 80), r.cq_quant)) return false;
            warn_limited_real("*CQ", r.cq_quant, 1.0f, 31.0f);
            r.cq_read = true;
            return true;
        case Key::bitrate:
            // Limited by the apply step, against the maximum in force then.
            if (!read_kbit_rate(columns(upper, 10, 80), INT32_MIN / 1000, INT32_MAX / 1000,
                                r.bitrate)) {
                return false;
            }
            r.bitrate_given = true;
            return true;
        case Key::max_bitrate:
            if (!read_kbit_rate(columns(upper, 13, 80), kMinHeaderBitrateKbps,
                                kMaxHeaderBitrateKbps, r.max_bitrate)) {
                return false;
            }
            r.max_bitrate_given = true;
            return true;
        case Key::preview:
            r.preview = true;
            return true;
        case Key::preview_file:
            r.preview_path = text_value(columns(original, 14, 512));
            return true;
        case Key::profile:
        case Key::aspect:
        case Key::cpu:
        case Key::scan_method:
        case Key::matrix:
            perform_name_key(key, upper);
            return true;
        case Key::cq_max_bitrate:
            if (!read_real(columns(upper, 16, 80), r.cq_mbr_quant)) return false;
            warn_limited_real("*CQ_MAXBITRATE", r.cq_mbr_quant, 1.0f, 31.0f);
            r.cq_mbr_read = true;
            return true;
        case Key::last_iframe:
            r.last_frame_intra = true;
            return true;
        case Key::cq_p_factor:
            return read_real(columns(upper, 13, 80), r.cq_p_factor);
        case Key::cq_b_factor:
            return read_real(columns(upper, 13, 80), r.cq_b_factor);
        case Key::gop: {
            std::array<std::int32_t, 2> v{};
            if (!read_integers(columns(upper, 6, 80), v)) return false;
            warn_limited("*GOP length", v[0], 1, 36);
            warn_limited("*GOP B-pictures", v[1], 0, 2);
            r.gop_length = v[0];
            r.b_frames = v[1];
            r.gop_given = true;
            return true;
        }
        case Key::dc_prec:
            if (!read_integers(columns(upper, 10, 80), std::span(&r.dc_precision_bits, 1))) {
                return false;
            }
            warn_limited("*DC_PREC", r.dc_precision_bits, 8, 11);
            return true;
        case Key::timecode:
            return read_timecode(columns(upper, 11, 80));
        case Key::custom_matrix:
            if (!read_custom_matrix(r.custom_intra_matrix, 0)) return false;
            if (!read_custom_matrix(r.custom_non_intra_matrix, 64)) return false;
            r.matrix_code = kCustomMatrixCode;
            return true;
        case Key::bias:
            if (!read_integers(columns(upper, 7, 80), std::span(&r.bias, 1))) return false;
            warn_limited("*BIAS", r.bias, 0, 100);
            return true;
        case Key::closed_gops:
            r.closed_gops = true;
            return true;
        case Key::no_vbv:
            r.no_vbv = true;
            return true;
        case Key::no_scd:
            r.no_scene_change_detection = true;
            return true;
        case Key::chapter:
            return read_chapters(columns(upper, 9, 80));
        case Key::interlaced:
            r.interlaced = true;
            return true;
        case Key::pulldown:
            r.pulldown = true;
            return true;
        case Key::tff:
            r.field_order = FieldOrder::top;
            return true;
        case Key::bff:
            r.field_order = FieldOrder::bottom;
            return true;
        case Key::wait:
            if (!read_integers(columns(upper, 7, 80), std::span(&r.wait_seconds, 1))) return false;
            warn_limited("*WAIT", r.wait_seconds, 0, 99);
            return true;
        case Key::no_seq_endcode:
            r.write_sequence_end = false;
            return true;
        case Key::shutdown:
            r.shutdown = true;
            return true;
        case Key::threads:
            if (!read_integers(columns(upper, 10, 80), std::span(&r.threads, 1))) return false;
            warn_limited("*THREADS", r.threads, 0, kMaxThreads);
            return true;
        case Key::quality_tools:
            r.quality_tools = true;
            return true;
        case Key::dvd: {
            const std::optional<DvdSystem> system =
                dvd_system_from_name(text_value(columns(upper, 6, 80)));
            if (!system) {
                detail_ += ": PAL or NTSC";
                return false;
            }
            r.dvd = *system;
            return true;
        }
    }
    return true;
}

IniReadResult IniReader::run() {
    std::string upper;
    for (;;) {
        detail_.clear();
        if (!next_line(upper)) break;
        // The raw line is replaced when a key reads further lines; keep this one.
        const std::string original = to_columns(raw_);
        bool matched = false;
        for (const KeyRow& key_row : kKeys) {
            if (upper.compare(0, key_row.keyword.size(), key_row.keyword) != 0) continue;
            matched = true;
            key_ = key_name(key_row.keyword);
            key_line_ = line_number_;
            const std::string where = ": " + key_ + ", line " + std::to_string(key_line_);
            detail_ = where;
            if (!perform(key_row.key, upper, original)) {
                if (read_error_) break;
                add_ini_value_hint(detail_, key_, detail_ != where);
                return {kStatusIniProcessing, detail_};
            }
            break;
        }
        if (read_error_) break;
        if (!matched) warn_unmatched(upper);
    }
    if (read_error_) {
        return {kStatusIniProcessing, ": read error after line " + std::to_string(line_number_)};
    }
    return {};
}

// round(frame_rate), halves away from zero, at least 1.
std::int64_t whole_frame_rate(double frame_rate) {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(frame_rate + 0.5));
}

}  // namespace

IniReadResult read_ini_file(EncoderSettings& settings, IniRecord& record, SetupNotes& notes) {
    record = IniRecord{};
    std::fill(settings.chapter_marks.begin(), settings.chapter_marks.end(), std::uint8_t{0});
    if (!file_exists(settings.ini_path)) return {};
    TextLineReader lines;
    if (!lines.open(settings.ini_path)) return {kStatusCannotOpenIni, {}};
    settings.ini_used = true;
    IniReader reader(lines, record, settings, notes);
    return reader.run();
}

std::string timecode_overflow_detail(const IniRecord& r, double frame_rate) {
    const std::int64_t fps = whole_frame_rate(frame_rate);
    const auto& t = r.timecode;
    const std::int64_t frames =
        ((std::int64_t{t[0]} * 60 + t[1]) * 60 + t[2]) * fps + std::int64_t{t[3]};
    if (frames < 24 * 3600 * fps) return {};
    return ": *TIMECODE, line " + std::to_string(r.timecode_line) + ": " + std::to_string(t[0]) +
           ":" + std::to_string(t[1]) + ":" + std::to_string(t[2]) + ":" + std::to_string(t[3]) +
           " reaches 24 hours, beyond any GOP time code";
}

std::string timecode_drop_frame_detail(const IniRecord& r, bool drop_frame) {
    if (!drop_frame || r.timecode_line == 0) return {};
    const auto& t = r.timecode;
    if (frame_of_time_code(t[0], t[1], t[2], t[3], 30, true)) return {};
    return ": *TIMECODE, line " + std::to_string(r.timecode_line) + ": " + std::to_string(t[0]) +
           ":" + std::to_string(t[1]) + ":" + std::to_string(t[2]) + ";" + std::to_string(t[3]) +
           " does not exist in drop-frame time code (29.97 fps skips ;00 and ;01 of every "
           "minute not divisible by 10)";
}

void apply_ini_settings(const IniRecord& r, EncoderSettings& s, SetupNotes& notes) {
    s.pass_count = (r.cq_read || r.cq_mbr_read) ? 1 : 2;

    const int dc_bits = std::clamp(r.dc_precision_bits, 8, 11);
    const float cq_quant = std::clamp(r.cq_quant, 1.0f, 31.0f);
    const float cq_mbr_quant = std::clamp(r.cq_mbr_quant, 1.0f, 31.0f);
    const int gop_length = std::clamp(r.gop_length, 1, 36);
    const int b_frames = std::clamp(r.b_frames, 0, 2);
    const std::int32_t bitrate = std::max<std::int32_t>(std::min(r.bitrate, r.max_bitrate), 50'000);
    if (r.bitrate_given && bitrate != r.bitrate) {
        notes.warn("*BITRATE " + std::to_string(r.bitrate / 1000) + " lies outside 50 ... " +
                   std::to_string(std::max(r.max_bitrate / 1000, 50)) + " (*MAXBITRATE), " +
                   std::to_string(bitrate / 1000) + " used");
    }
    const int bias = std::clamp(r.bias, 0, 100);

    if (r.input_given) {
        s.input_path = r.input_path;
        s.input_given = true;
    }
    if (r.output_given) {
        s.output_path = r.output_path;
        s.output_given = true;
    }
    if (r.log_given) {
        s.log_path = r.log_path;
        s.log_enabled = true;
    }
    s.start_frame = r.start_frame;
    s.end_frame = r.end_frame;
    s.aspect_ratio_code = r.aspect_ratio_code;
    if (r.aspect_given) s.aspect_origin = AspectOrigin::given;
    s.dvd = r.dvd;
    s.bitrate = bitrate;
    s.max_bitrate = r.max_bitrate;
    s.bitrate_given = s.bitrate_given || r.bitrate_given;
    s.max_bitrate_given = s.max_bitrate_given || r.max_bitrate_given;
    s.min_bitrate = minimum_bitrate(s.bitrate, s.max_bitrate);
    s.gop_length = gop_length;
    s.b_frames = b_frames;
    s.gop_auto = !r.gop_given;
    s.profile = r.profile;
    s.search_level = search_level_for_profile(r.profile);
    s.dc_precision_code = dc_bits - 8;
    s.cpu_mode = r.cpu_mode;
    s.timecode_start = r.timecode;
    s.matrix_code = r.matrix_code;
    s.custom_intra_matrix = r.custom_intra_matrix;
    s.custom_non_intra_matrix = r.custom_non_intra_matrix;
    s.wait_seconds = r.wait_seconds;
    s.shutdown_when_done = r.shutdown;
    s.last_frame_intra = r.last_frame_intra;
    s.preview_on = r.preview;
    if (!r.preview_path.empty()) {
        // A preview file is only written while the preview is on.
        s.preview_path = r.preview_path;
        s.preview_on = true;
    }
    s.cq_p_factor = r.cq_p_factor;
    s.cq_b_factor = r.cq_b_factor;
    s.chapter_count = r.chapter_count;
    s.closed_gops = r.closed_gops;
    s.scene_change_detection = !r.no_scene_change_detection;
    s.bias = bias;
    s.write_sequence_end = r.write_sequence_end;
    s.threads = std::clamp(r.threads, 0, kMaxThreads);
    s.quality_tools = r.quality_tools;

    s.cq_quant = r.cq_read ? cq_quant : 4.0f;
    if (r.cq_mbr_read) s.cq_mbr_quant = cq_mbr_quant;
    s.cq_mbr_mode = r.cq_mbr_read;
    s.cq_mode = r.cq_read && !r.cq_mbr_read;

    s.vbv_check = vbv_check_for(s.pass_count, s.cq_mode, r.no_vbv);

    s.interlaced = r.interlaced;
    s.pulldown = r.pulldown;
    s.field_order = r.field_order;
    s.scan_method = r.scan_method;
    s.alternate_scan = r.scan_method == ScanMethod::automatic
                           ? r.interlaced
                           : r.scan_method == ScanMethod::alternate;
}

}  // namespace vomex
