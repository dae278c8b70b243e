// Plain text helpers for the terminal view: blanks trimmed, long texts broken
// into lines of a width, long paths shortened at their start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vomex {

// Without leading and trailing blanks.
std::string trimmed(std::string_view text);

// Lines of at most `width` characters (width >= 1), broken at blanks where
// a line has one, else in the middle of a word; '\n' starts a new line.
// Never returns a character less than the text had, blanks at breaks apart.
std::vector<std::string> wrapped(std::string_view text, int width);

// A path that does not fit keeps its end, which names the file: "<" and the
// last width - 1 characters.
std::string path_tail(std::string_view text, int width);

}  // namespace vomex
