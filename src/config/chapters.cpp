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

std::string line_text(int line_number) {
    return ": line " + std::to_string(line_number);
}

// One line of frame numbers: a blank line marks nothing; otherwise its first
// value is the frame. Text after it is a comment, but a second number would be
// silently lost, so it is refused.
int mark_line(EncoderSettings& s, std::string_view line, int line_number, SetupNotes& notes) {
    FreeListReader reader(line);
    std::int32_t frame = 0;
    const FreeItem item = reader.next_integer(frame);
    if (item == FreeItem::missing) return kSetupOk;
    // Below 0 lies outside the mark table.
    if (item == FreeItem::bad || frame < 0) {
        notes.detail = line_text(line_number) + " is not a frame number";
        return kStatusChapterFileProcessing;
    }
    for (;;) {
        std::int32_t other = 0;
        const FreeItem next = reader.next_integer(other);
        if (next == FreeItem::missing) break;
        if (next == FreeItem::value) {
            notes.detail = line_text(line_number) + " holds more than one number";
            return kStatusChapterFileProcessing;
        }
    }
    if (frame > kLastChapterFrame) {
        notes.warn("chapter file line " + std::to_string(line_number) + ": frame " +
                   std::to_string(frame) + " lies beyond the last frame a mark can hold, " +
                   std::to_string(kLastChapterFrame) + " used");
        frame = kLastChapterFrame;
    }
    s.chapter_marks[static_cast<std::size_t>(frame)] = 1;
    ++s.chapter_count;
    return kSetupOk;
}

}  // namespace

int read_chapter_file(EncoderSettings& s, SetupNotes& notes) {
    std::fill(s.chapter_marks.begin(), s.chapter_marks.end(), std::uint8_t{0});
    s.chapter_count = 0;
    if (!file_exists(s.chapter_path)) {
        notes.detail = ": " + s.chapter_path;
        return kStatusChapterFileNotFound;
    }
    TextLineReader lines;
    if (!lines.open(s.chapter_path)) {
        notes.detail = ": " + s.chapter_path;
        return kStatusChapterFileOpen;
    }
    std::string line;
    for (int line_number = 1;; ++line_number) {
        const TextLineReader::Result result = lines.next(line);
        // An empty file holds no chapter points.
        if (result == TextLineReader::Result::end) return kSetupOk;
        if (result == TextLineReader::Result::error) {
            notes.detail = line_text(line_number) + " can't be read";
            return kStatusChapterFileProcessing;
        }
        std::string_view text = line;
        if (line_number == 1) {
            text = text.substr(0, std::min<std::size_t>(text.size(), kChapterFirstLineColumns));
            if (is_header(text)) continue;
        }
        const int status = mark_line(s, text, line_number, notes);
        if (status != kSetupOk) return status;
    }
}

int settle_frame_range(EncoderSettings& s, SetupNotes& notes) {
    const int last = s.source_frame_count - 1;
    const int start = std::clamp(s.start_frame, 0, std::max(last, 0));
    if (start != s.start_frame) {
        notes.warn("start frame " + std::to_string(s.start_frame) + " lies outside the input's " +
                   "frames 0 ... " + std::to_string(last) + ", " + std::to_string(start) + " used");
    }
    s.start_frame = start;
    if (s.end_frame == 0) s.end_frame = last;
    if (s.end_frame > last) {
        notes.warn("end frame " + std::to_string(s.end_frame) + " lies beyond the input's last " +
                   "frame, " + std::to_string(last) + " used");
        s.end_frame = last;
    }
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
    if (s.end_frame >= 0) {
        s.chapter_marks[static_cast<std::size_t>(std::min(s.end_frame, kLastChapterFrame))] = 1;
        ++s.chapter_count;
    }
}

}  // namespace vomex
