// What the command line says beyond its designed messages: an example of a
// value each numeric option takes, shown after a refusal, and the option
// another encoder's spelling of it means, shown after "unknown option".
#pragma once

#include <string_view>

namespace vomex {

// "-gop 15 2" for "-gop"; empty for an option without one.
std::string_view option_value_example(std::string_view option);

// "-o" for "output" (--output), "-cq" for "qp": the name without its dashes,
// lower case; empty when no other program spells one of ours that way.
std::string_view option_for_other_spelling(std::string_view bare_name);

}  // namespace vomex
