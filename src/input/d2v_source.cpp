#include "input/d2v_source.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <numeric>
#include <vector>

#include "input/d2v_picture_reader.h"
#include "input/d2v_project.h"
#include "input/libav_handles.h"
#include "input/picture_copy.h"
#include "input/project_files.h"
#include "input/pulldown.h"

namespace vomex {
namespace {

// The project's text, read up to one byte past the size a project may have
// (the parser refuses a longer one).
bool read_project_text(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    char block[1 << 16];
    while (text.size() <= kD2vMaxTextBytes && in.read(block, sizeof block).gcount() > 0) {
        text.append(block, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        error = "read error";
        return false;
    }
    return true;
}

// Names and lines quoted from a project reach the terminal: control
// characters in them are shown as '?'.
std::string printable(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = '?';
    }
    return text;
}

SourceInterlace interlace_of(const D2vProject& project, bool woven) {
    if (woven) return SourceInterlace::top_field_first;
    if (project.field_operation == FieldOperation::force_film) return SourceInterlace::progressive;
    std::int64_t interlaced = 0;
    std::int64_t top_first = 0;
    for (const D2vIndexLine& line : project.lines) {
        if ((line.info & kD2vInfoProgressiveSequence) != 0) continue;
        for (std::int32_t i = 0; i < line.picture_count; ++i) {
            const std::uint8_t flags =
                project.picture_flags[static_cast<std::size_t>(line.first_picture + i)];
            if ((flags & kD2vProgressiveFrame) != 0) continue;
            ++interlaced;
            if ((flags & kD2vTopFieldFirst) != 0) ++top_first;
        }
    }
    return interlace_of_pictures(interlaced, top_first);
}

// Where each listed file's pictures begin among the project's frames, and
// the byte its first index line starts decoding at.
std::vector<ListedFilePart> listed_parts_of(const D2vProject& project,
                                            const std::vector<FieldSources>& frames,
                                            const std::vector<std::string>& paths) {
    std::vector<ListedFilePart> parts(project.files.size());
    for (std::size_t i = 0; i < parts.size() && i < paths.size(); ++i) parts[i].path = paths[i];
    std::vector<std::int32_t> first_picture(project.files.size(), -1);
    for (const D2vIndexLine& line : project.lines) {
        const auto file = static_cast<std::size_t>(line.file);
        if (file >= parts.size() || first_picture[file] >= 0) continue;
        first_picture[file] = line.first_picture;
        parts[file].first_position = line.position;
    }
    std::size_t frame = 0;
    for (std::size_t file = 0; file < parts.size(); ++file) {
        if (first_picture[file] < 0) continue;
        while (frame < frames.size() &&
               std::min(frames[frame].top, frames[frame].bottom) < first_picture[file]) {
            ++frame;
        }
        if (frame < frames.size()) parts[file].first_frame = static_cast<int>(frame);
    }
    return parts;
}

}  // namespace

struct D2vSource::State {
    std::string path;
    D2vProject project;
    std::vector<std::string> paths;    // the listed files as found
    std::vector<FieldSources> frames;  // by delivered frame number
    D2vPictureReader reader;
};

D2vSource::D2vSource() = default;

D2vSource::~D2vSource() {
    release();
}

int D2vSource::fail(int status, std::string text) {
    error_ = printable(std::move(text));
    return status;
}

int D2vSource::release() {
    state_.reset();
    info_ = SourceInfo{};
    return kStatusOk;
}

int D2vSource::open(std::string_view path) {
    release();
    error_.clear();
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.path = std::string(path);
    std::string text;
    std::string read_error;
    if (!read_project_text(s.path, text, read_error)) {
        return fail(kStatusD2vCantOpen, s.path + ": " + read_error);
    }
    D2vParseResult parsed = parse_d2v_project(text);
    if (!parsed.project) {
        const std::string where =
            parsed.error_line > 0 ? "line " + std::to_string(parsed.error_line) + ": " : "";
        return fail(kStatusD2vCantOpen, where + parsed.error);
    }
    s.project = std::move(*parsed.project);
    if (const int status = check_project(); status != kStatusOk) return status;

    std::vector<std::string> paths;
    for (const std::string& listed : s.project.files) {
        auto found = locate_project_file(s.path, listed);
        if (!found) {
            return fail(kStatusD2vCantOpen, "missing " + std::string(listed_base_name(listed)) +
                                                " (listed as " + listed + ")");
        }
        paths.push_back(std::move(*found));
    }
    s.frames = d2v_frames(s.project);
    if (s.frames.empty() || s.frames.size() > static_cast<std::size_t>(INT32_MAX)) {
        return fail(kStatusD2vNoVideo, "no frames");
    }
    s.paths = paths;
    if (!s.reader.open(s.project, std::move(paths))) {
        return fail(kStatusD2vCantOpen, s.reader.error());
    }
    if (const int status = check_files_against_project(); status != kStatusOk) return status;

    const bool woven = s.project.field_operation == FieldOperation::honour_pulldown &&
                       any_repeated_field(d2v_picture_fields(s.project));
    info_.width = s.project.width;
    info_.height = s.project.height;
    info_.source_frame_count = static_cast<int>(s.frames.size());
    info_.frame_count_known = true;
    info_.frame_rate_num = s.project.frame_rate_num;
    info_.frame_rate_den = s.project.frame_rate_den;
    info_.interlace = interlace_of(s.project, woven);
    info_.listed_parts = listed_parts_of(s.project, s.frames, s.paths);
    set_sample_aspect(s.project);
    return kStatusOk;
}

// The project states the display aspect of the coded picture, before its
// Clipping; 1:1 names square samples.
void D2vSource::set_sample_aspect(const D2vProject& project) {
    const long long num = project.aspect_num;
    const long long den = project.aspect_den;
    if (num <= 0 || den <= 0) return;
    if (num == den) {
        info_.sample_aspect_num = 1;
        info_.sample_aspect_den = 1;
        return;
    }
    const long long coded_width = project.width + project.crop.left + project.crop.right;
    const long long coded_height = project.height + project.crop.top + project.crop.bottom;
    long long sar_num = num * coded_height;
    long long sar_den = den * coded_width;
    const long long divisor = std::gcd(sar_num, sar_den);
    if (divisor == 0) return;
    sar_num /= divisor;
    sar_den /= divisor;
    if (sar_num > INT_MAX || sar_den > INT_MAX) return;
    info_.sample_aspect_num = static_cast<int>(sar_num);
    info_.sample_aspect_den = static_cast<int>(sar_den);
}

std::vector<std::string> D2vSource::listed_files() const {
    return state_ ? state_->paths : std::vector<std::string>{};
}

int D2vSource::check_project() {
    const D2vProject& p = state_->project;
    if (p.width == 0 || p.height == 0 || p.frame_rate_num == 0 || p.frame_rate_den == 0) {
        return fail(kStatusD2vNoVideo, "picture size " + std::to_string(p.width) + "x" +
                                           std::to_string(p.height) + ", frame rate " +
                                           std::to_string(p.frame_rate_num) + "/" +
                                           std::to_string(p.frame_rate_den));
    }
    if (p.luminance_gamma != 0 || p.luminance_offset != 0) {
        return fail(kStatusD2vCantOpen, "Luminance_Filter is not supported, set it to 0,0");
    }
    const D2vCrop& crop = p.crop;
    if (crop.left % 2 != 0 || crop.right % 2 != 0 || crop.top % 2 != 0 || crop.bottom % 2 != 0) {
        return fail(kStatusD2vCantOpen, "Clipping values must be even for 4:2:0 pictures");
    }
    const int size_status = open_size_status(p.width, p.height);
    if (size_status != kStatusOk) {
        // The setup's message names the size and how to meet the limits.
        info_.width = p.width;
        info_.height = p.height;
        return fail(size_status, std::to_string(p.width) + "x" + std::to_string(p.height));
    }
    return kStatusOk;
}

// Decodes the first frame: the project's index must find it in the files,
// at the project's picture size.
int D2vSource::check_files_against_project() {
    State& s = *state_;
    const FieldSources first = s.frames.front();
    if (!s.reader.fetch(first.top, first.bottom)) {
        return fail(kStatusD2vCantOpen, s.reader.error());
    }
    return kStatusOk;
}

int D2vSource::get_frame(int n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    if (!state_ || state_->frames.empty()) return fail(kStatusFrameNotDecoded, "no project open");
    State& s = *state_;
    if (n < 0 || static_cast<std::size_t>(n) >= s.frames.size()) {
        return fail(kStatusFrameNotDecoded,
                    "frame " + std::to_string(n) + " of " + std::to_string(s.frames.size()));
    }
    const FieldSources sources = s.frames[static_cast<std::size_t>(n)];
    if (!s.reader.fetch(sources.top, sources.bottom)) {
        return fail(kStatusFrameNotDecoded, "frame " + std::to_string(n) + ": " + s.reader.error());
    }
    const AVFrame& top = s.reader.picture(sources.top);
    const AVFrame& bottom = s.reader.picture(sources.bottom);
    const D2vProject& p = s.project;
    copy_woven_frame(top, bottom, {p.width, p.height, p.crop.left, p.crop.top}, {y, u, v});
    // A picture the decoder concealed errors in is delivered, and reported.
    if (top.decode_error_flags != 0 || bottom.decode_error_flags != 0) {
        return fail(kStatusFrameNotDecoded,
                    "damaged picture at frame " + std::to_string(n) + ": " + s.reader.damage());
    }
    return kStatusOk;
}

}  // namespace vomex
