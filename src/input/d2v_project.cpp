#include "input/d2v_project.h"

#include <array>
#include <charconv>
#include <utility>

namespace vomex {
namespace {

constexpr std::string_view kMagic = "DGIndexProjectFile";
constexpr std::string_view kVersion = "16";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Splits the text into lines, dropping a CR before each LF.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : text_(text) {
        if (text_.substr(0, kUtf8Mark.size()) == kUtf8Mark) text_.remove_prefix(kUtf8Mark.size());
    }

    // False at the end of the text.
    bool next(std::string_view& line) {
        if (position_ >= text_.size()) return false;
        const std::size_t end = text_.find('\n', position_);
        const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
        line = text_.substr(position_, stop - position_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        position_ = end == std::string_view::npos ? text_.size() : end + 1;
        ++number_;
        return true;
    }

    int number() const { return number_; }

  private:
    std::string_view text_;
    std::size_t position_ = 0;
    int number_ = 0;
};

template <typename Integer>
bool parse_number(std::string_view text, Integer& value, int base = 10) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    return error == std::errc() && stop == end;
}

// Splits text at `separator` into exactly N numbers.
template <std::size_t N>
bool parse_number_list(std::string_view text, char separator, std::array<int, N>& values,
                       int base = 10) {
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t stop = i + 1 < N ? text.find(separator) : text.size();
        if (stop == std::string_view::npos) return false;
        if (!parse_number(text.substr(0, stop), values[i], base)) return false;
        text.remove_prefix(i + 1 < N ? stop + 1 : stop);
    }
    return true;
}

// Sizes and crops within what an MPEG-2 picture can measure (14 bits).
template <std::size_t N>
bool all_dimensions(const std::array<int, N>& values) {
    for (const int v : values) {
        if (v < 0 || v > 16383) return false;
    }
    return true;
}

// The next blank-separated token of `line`, or an empty view at its end.
std::string_view next_token(std::string_view& line) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const std::size_t stop = line.find_first_of(" \t");
    const std::string_view token = line.substr(0, stop);
    line.remove_prefix(stop == std::string_view::npos ? line.size() : stop);
    return token;
}

bool is_blank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

struct Fault {
    int line = 0;
    std::string text;
};

class ProjectParser {
  public:
    explicit ProjectParser(std::string_view text) : reader_(text) {}

    D2vParseResult run() {
        D2vParseResult result;
        if (parse_header() && parse_settings() && parse_index()) {
            result.project = std::move(project_);
        } else {
            result.error_line = fault_.line;
            result.error = std::move(fault_.text);
        }
        return result;
    }

  private:
    bool fail(std::string text) {
        fault_ = {reader_.number(), std::move(text)};
        return false;
    }
    bool fail_at_end(std::string text) {
        fault_ = {0, std::move(text)};
        return false;
    }
    bool next_line(std::string_view& line) { return reader_.next(line); }

    bool parse_header();
    bool parse_settings();
    bool apply_setting(std::string_view key, std::string_view value);
    bool parse_index();
    bool parse_index_line(std::string_view line, bool& ended);
    bool check_line_pictures(const D2vIndexLine& line);

    LineReader reader_;
    D2vProject project_;
    Fault fault_;
    // Required settings seen so far.
    bool have_stream_type_ = false, have_mpeg_type_ = false, have_size_ = false;
    bool have_field_operation_ = false, have_frame_rate_ = false;
};

bool ProjectParser::parse_header() {
    std::string_view line;
    if (!next_line(line)) return fail_at_end("empty file");
    if (line.substr(0, kMagic.size()) != kMagic) return fail("not a DGIndex project");
    const std::string_view version = line.substr(kMagic.size());
    if (version != kVersion) {
        return fail("project version '" + std::string(version) + "' is not supported, " +
                    std::string(kVersion) + " expected");
    }
    if (!next_line(line)) return fail_at_end("no file count");
    std::size_t count = 0;
    if (!parse_number(line, count) || count == 0 || count > kD2vMaxFiles) {
        return fail("file count '" + std::string(line) + "' is not a number from 1 to " +
                    std::to_string(kD2vMaxFiles));
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!next_line(line)) return fail_at_end("the file list ends early");
        if (is_blank(line)) return fail("empty file name");
        project_.files.emplace_back(line);
    }
    if (!next_line(line)) return fail_at_end("no settings");
    if (!is_blank(line)) return fail("the file list must end with a blank line");
    return true;
}

bool ProjectParser::parse_settings() {
    std::string_view line;
    while (true) {
        if (!next_line(line)) return fail_at_end("the settings end early");
        if (is_blank(line)) break;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return fail("setting without '='");
        if (!apply_setting(line.substr(0, equals), line.substr(equals + 1))) return false;
    }
    const std::pair<bool, const char*> required[] = {
        {have_stream_type_, "Stream_Type"}, {have_mpeg_type_, "MPEG_Type"},
        {have_size_, "Picture_Size"},       {have_field_operation_, "Field_Operation"},
        {have_frame_rate_, "Frame_Rate"},
    };
    for (const auto& [present, name] : required) {
        if (!present) return fail(std::string("missing setting ") + name);
    }
    return true;
}

bool ProjectParser::apply_setting(std::string_view key, std::string_view value) {
    const auto bad = [&](const char* expected) {
        return fail(std::string(key) + ": '" + std::string(value) + "' is not " + expected);
    };
    if (key == "Stream_Type") {
        int type = 0;
        if (!parse_number(value, type) || type < 0 || type > 3) return bad("0, 1, 2 or 3");
        project_.stream_type = static_cast<D2vStreamType>(type);
        have_stream_type_ = true;
    } else if (key == "MPEG2_Transport_PID") {
        const std::string_view video = value.substr(0, value.find(','));
        if (!parse_number(video, project_.video_pid, 16) || project_.video_pid < 0) {
            return bad("a list of hexadecimal PIDs");
        }
    } else if (key == "MPEG_Type") {
        if (!parse_number(value, project_.mpeg_type) ||
            (project_.mpeg_type != 1 && project_.mpeg_type != 2)) {
            return bad("1 or 2");
        }
        have_mpeg_type_ = true;
    } else if (key == "Luminance_Filter") {
        std::array<int, 2> v{};
        if (!parse_number_list(value, ',', v)) return bad("gamma,offset");
        project_.luminance_gamma = v[0];
        project_.luminance_offset = v[1];
    } else if (key == "Clipping") {
        std::array<int, 4> v{};
        if (!parse_number_list(value, ',', v) || !all_dimensions(v)) {
            return bad("left,right,top,bottom");
        }
        project_.crop = {v[0], v[1], v[2], v[3]};
    } else if (key == "Picture_Size") {
        std::array<int, 2> v{};
        if (!parse_number_list(value, 'x', v) || !all_dimensions(v)) return bad("WIDTHxHEIGHT");
        project_.width = v[0];
        project_.height = v[1];
        have_size_ = true;
    } else if (key == "Field_Operation") {
        int operation = 0;
        if (!parse_number(value, operation) || operation < 0 || operation > 2) {
            return bad("0, 1 or 2");
        }
        project_.field_operation = static_cast<FieldOperation>(operation);
        have_field_operation_ = true;
    } else if (key == "Frame_Rate") {
        // "29970 (30000/1001)": the rate times 1000, then the exact ratio.
        std::string_view rest = value;
        int milli_rate = 0;
        if (!parse_number(next_token(rest), milli_rate) || milli_rate < 0) {
            return bad("a rate such as 29970 (30000/1001)");
        }
        const std::string_view ratio = next_token(rest);
        std::array<int, 2> v{milli_rate, 1000};
        if (!ratio.empty() && (ratio.size() < 2 || ratio.front() != '(' || ratio.back() != ')' ||
                               !parse_number_list(ratio.substr(1, ratio.size() - 2), '/', v) ||
                               v[0] < 0 || v[1] < 0 || !next_token(rest).empty())) {
            return bad("a rate such as 29970 (30000/1001)");
        }
        project_.frame_rate_num = v[0];
        project_.frame_rate_den = v[1];
        have_frame_rate_ = true;
    } else if (key == "Aspect_Ratio") {
        // A ratio that is not of whole numbers (2.21:1) leaves the aspect
        // unstated rather than refusing a project that decodes as well.
        std::array<int, 2> v{};
        if (parse_number_list(value, ':', v) && v[0] > 0 && v[1] > 0) {
            project_.aspect_num = v[0];
            project_.aspect_den = v[1];
        }
    }
    // Other settings (iDCT_Algorithm, YUVRGB_Scale, Location,
    // Transport_Packet_Size) do not change the decoded frames.
    return true;
}

bool ProjectParser::parse_index() {
    std::string_view line;
    bool ended = false;
    while (!ended) {
        if (!next_line(line)) return fail_at_end("the index has no end marker (ff)");
        if (is_blank(line)) continue;
        if (!parse_index_line(line, ended)) return false;
    }
    // Whatever follows the end marker (DGIndex's "FINISHED" line) is not read.
    return true;
}

bool ProjectParser::parse_index_line(std::string_view line, bool& ended) {
    D2vIndexLine entry;
    const std::string_view fields[7] = {next_token(line), next_token(line), next_token(line),
                                        next_token(line), next_token(line), next_token(line),
                                        next_token(line)};
    if (fields[6].empty()) return fail("index line with fewer than 8 fields");
    if (!parse_number(fields[0], entry.info, 16) || !parse_number(fields[1], entry.matrix) ||
        !parse_number(fields[2], entry.file) || !parse_number(fields[3], entry.position) ||
        !parse_number(fields[4], entry.skip) || !parse_number(fields[5], entry.vob) ||
        !parse_number(fields[6], entry.cell)) {
        return fail("index line with a field that is not a number");
    }
    if (entry.file < 0 || static_cast<std::size_t>(entry.file) >= project_.files.size()) {
        return fail("file " + std::to_string(entry.file) + " is not in the file list");
    }
    if (entry.position < 0 || entry.skip < 0) return fail("negative position or skip count");
    entry.first_picture = static_cast<std::int32_t>(project_.picture_flags.size());
    for (std::string_view token = next_token(line); !token.empty(); token = next_token(line)) {
        int flags = 0;
        if (!parse_number(token, flags, 16) || flags < 0 || flags > 0xff) {
            return fail("picture flags '" + std::string(token) + "' are not a hexadecimal byte");
        }
        if (flags == kD2vEndOfStream) {
            if (!next_token(line).empty()) return fail("the end marker ff is not last");
            ended = true;
            break;
        }
        if (project_.picture_flags.size() >= kD2vMaxPictures) {
            return fail("more than " + std::to_string(kD2vMaxPictures) + " pictures");
        }
        project_.picture_flags.push_back(static_cast<std::uint8_t>(flags));
    }
    entry.picture_count =
        static_cast<std::int32_t>(project_.picture_flags.size()) - entry.first_picture;
    if (entry.picture_count == 0) return fail("index line without pictures");
    if (!check_line_pictures(entry)) return false;
    project_.lines.push_back(entry);
    return true;
}

bool ProjectParser::check_line_pictures(const D2vIndexLine& line) {
    int intra = 0;
    for (std::int32_t i = 0; i < line.picture_count; ++i) {
        const std::uint8_t flags =
            project_.picture_flags[static_cast<std::size_t>(line.first_picture + i)];
        if ((flags & kD2vPictureTypeMask) == 0) return fail("picture without a picture type");
        if (d2v_picture_type(flags) == D2vPictureType::intra) ++intra;
    }
    if (intra != 1) {
        return fail("index line with " + std::to_string(intra) + " I pictures, 1 expected");
    }
    const std::uint8_t last =
        project_
            .picture_flags[static_cast<std::size_t>(line.first_picture + line.picture_count - 1)];
    if (d2v_picture_type(last) == D2vPictureType::bidirectional) {
        return fail("index line ending with a B picture");
    }
    return true;
}

}  // namespace

D2vParseResult parse_d2v_project(std::string_view text) {
    if (text.size() > kD2vMaxTextBytes) {
        D2vParseResult result;
        result.error = "larger than " + std::to_string(kD2vMaxTextBytes >> 20) + " MiB";
        return result;
    }
    return ProjectParser(text).run();
}

D2vPictureType d2v_picture_type(std::uint8_t flags) {
    return static_cast<D2vPictureType>((flags & kD2vPictureTypeMask) >> 4);
}

std::vector<std::int32_t> d2v_coding_order(const D2vProject& project) {
    std::vector<std::int32_t> order;
    order.reserve(project.picture_flags.size());
    for (const D2vIndexLine& line : project.lines) {
        std::int32_t shown_before = line.first_picture;  // first B not yet placed
        for (std::int32_t i = 0; i < line.picture_count; ++i) {
            const std::int32_t picture = line.first_picture + i;
            const auto type =
                d2v_picture_type(project.picture_flags[static_cast<std::size_t>(picture)]);
            if (type == D2vPictureType::bidirectional) continue;
            order.push_back(picture);
            for (; shown_before < picture; ++shown_before) order.push_back(shown_before);
            shown_before = picture + 1;
        }
    }
    return order;
}

std::vector<PictureFields> d2v_picture_fields(const D2vProject& project) {
    std::vector<PictureFields> fields(project.picture_flags.size());
    for (const D2vIndexLine& line : project.lines) {
        const bool progressive_sequence = (line.info & kD2vInfoProgressiveSequence) != 0;
        for (std::int32_t i = 0; i < line.picture_count; ++i) {
            const auto picture = static_cast<std::size_t>(line.first_picture + i);
            const std::uint8_t flags = project.picture_flags[picture];
            const bool progressive = progressive_sequence || (flags & kD2vProgressiveFrame) != 0;
            fields[picture].top_field_first = (flags & kD2vTopFieldFirst) != 0;
            fields[picture].repeat_first_field = progressive && (flags & kD2vRepeatFirstField) != 0;
        }
    }
    return fields;
}

std::vector<FieldSources> d2v_frames(const D2vProject& project) {
    switch (project.field_operation) {
        case FieldOperation::honour_pulldown:
            return honour_pulldown(d2v_picture_fields(project));
        case FieldOperation::force_film:
            return force_film(d2v_picture_fields(project));
        case FieldOperation::ignore_pulldown:
            break;
    }
    return one_frame_per_picture(project.picture_flags.size());
}

}  // namespace vomex
