// The "arguments passed" marks: "x" for each option given on the command line.
#pragma once

#include "app/status_window.h"
#include "config/command_line.h"

namespace vomex {

void mark_arguments(StatusWindow& window, const CapturedArguments& args);

}  // namespace vomex
