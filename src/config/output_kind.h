// Which stream the output's name asks for.
#pragma once

#include <string_view>

namespace vomex {

// A name ending in .mpg or .vob (in any case) is a DVD program stream; any
// other name (.m2v, a device, a pipe) gets the video elementary stream.
bool names_program_stream(std::string_view path);

}  // namespace vomex
