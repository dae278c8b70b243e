// Whether the job can write its files where they are named, checked before
// the input is opened: a missing or read-only folder is refused at once
// instead of after a long read of the input.
#pragma once

#include <string>

namespace vomex {

enum class WriteMode {
    // A regular file is made beside the name and renamed over it (the output,
    // the preview file): the folder must take new files. A device or a pipe
    // already there is written directly.
    replace,
    // An existing file is appended to, a missing one created (the log).
    append,
};

// Why `name` cannot be written that way, as the detail that follows a
// status's message (": out/a.m2v: the folder out does not exist"); empty when
// it can. Only looks: nothing is created or opened.
std::string write_location_problem(const std::string& name, WriteMode mode);

}  // namespace vomex
