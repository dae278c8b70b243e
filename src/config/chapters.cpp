#include "config/chapters.h"

#include <algorithm>
#include <cstdint>

#include "config/free_list.h"
#include "config/setup_status.h"
#include "config/text_lines.h"

namespace vomex {
namespace {

bool is_header(std::string_view line) {
    constexpr std::string_view kHeader = "*chapter";
    if (line.size() < kHeader.size()) return false;
    for (std::size_t i = 0; i < kHeader.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kHeader[i]) return false;
    }
    return true;
}

void set_mark(EncoderSettings& s, std::int32_t frame) {
    s.chapter_marks[static_cast<std::size_t>(std::min(frame, kLastChapterFrame))] = 1;
    ++s.chapter_count;
}

// The first value of a line: 0 and a set mark, 518, or -1 when the line is blank.
int mark_first_value(EncoderSettings& s, std::string_view line) {
    FreeListReader reader(line);
    std::int32_t frame = 0;
    const FreeItem item = reader.next_integer(frame);
    if (item == FreeItem::missing) return -1;
    // Below 0 lies outside the mark table.
    if (item == FreeItem::bad || frame < 0) return kStatusChapterFileProcessing;
    set_mark(s, frame);
    return kSetupOk;
}

}  // namespace

int read_chapter_file(EncoderSettings& s) {
    std::fill(s.chapter_marks.begin(), s.chapter_marks.end(), std::uint8_t{0});
    s.chapter_count = 0;
    if (!file_exists(s.chapter_path)) return kStatusChapterFileNotFound;
    TextLineReader lines;
    if (!lines.open(s.chapter_path)) return kStatusChapterFileOpen;

    std::string line;
    TextLineReader::Result result = lines.next(line);
    // An empty file holds no chapter points.
    if (result == TextLineReader::Result::end) return kSetupOk;
    if (result == TextLineReader::Result::error) return kStatusChapterFileProcessing;
    const std::string_view first = std::string_view(line).substr(
        0, std::min<std::size_t>(line.size(), kChapterFirstLineColumns));
    if (!is_header(first)) {
        const int status = mark_first_value(s, first);
        // A blank first line ends the list at once.
        if (status == -1) return kSetupOk;
        if (status != kSetupOk) return status;
    }
    for (;;) {
        result = lines.next(line);
        if (result == TextLineReader::Result::end) return kSetupOk;
        if (result == TextLineReader::Result::error) return kStatusChapterFileProcessing;
        const int status = mark_first_value(s, line);
        if (status > 0) return status;
    }
}

int settle_frame_range(EncoderSettings& s) {
    const int last = s.source_frame_count - 1;
    s.start_frame = std::clamp(s.start_frame, 0, std::max(last, 0));
    if (s.end_frame == 0) s.end_frame = last;
    s.end_frame = std::min(s.end_frame, last);
    const std::int64_t count = std::int64_t{s.end_frame} - s.start_frame + 1;
    if (count < 1) {
        s.frame_count = 0;
        return kStatusNoFramesToEncode;
    }
    s.frame_count = static_cast<int>(count);
    return kSetupOk;
}

void mark_last_frame(EncoderSettings& s) {
    if (!s.last_frame_intra) return;
    if (s.end_frame >= 0) set_mark(s, s.end_frame);
}

}  // namespace vomex
