// Chapter points and the frame range: the chapter file, the marks an INI file
// or the last frame adds, and settling the range against the source.
//
// Marks are one flag per source frame 0 ... 639,999; the count is the number
// of marking operations (a frame marked twice counts twice).
#pragma once

#include <string>

#include "config/encoder_settings.h"
#include "config/setup_notes.h"

namespace vomex {

// Lines of the chapter file looked at for the header test or the first number.
inline constexpr int kChapterFirstLineColumns = 128;

// Reads settings.chapter_path, replacing every mark and the count: an optional
// first line starting "*chapter" (any case), then one frame number per line,
// the first value of each line; text after it that is not a number is a
// comment, blank lines are skipped wherever they are. Numbers above 639,999
// mark 639,999 (with a warning). A line whose first value is not an integer
// or is negative, or that holds a second number, gives 518 with the line
// number in notes.detail. Returns 0, 518, 519 (cannot open) or 520 (no such
// file); 519 and 520 name the file.
int read_chapter_file(EncoderSettings& settings, SetupNotes& notes);

// The frame range against a source of source_frame_count frames: the start
// limited to the source, an end of 0 read as the last frame, the end limited
// to the source (each limit a warning); sets frame_count. Returns 0, or 267
// when no frame is left.
int settle_frame_range(EncoderSettings& settings, SetupNotes& notes);

// Marks end_frame as a chapter point when last_frame_intra is set.
void mark_last_frame(EncoderSettings& settings);

}  // namespace vomex
