/*
 * Answers both lookups with a linear search through a constant table of name pairs. A name must
 * match whole and in the same case; one that is not listed gives an empty view, which means there
 * is no hint.
 */
#include "config/option_hints.h"

#include <array>
#include <span>

namespace vomex {
namespace {

// The views point at string literals, so a returned text stays valid for the life of the program.
struct NamePair {
    std::string_view name;
    std::string_view meant;
};

// What a refused value of each option could have been.
constexpr std::array<NamePair, 8> kExamples = {{
    {"-b", "-b 6000, -b 6000k or -b 6M"},
    {"-maxbitrate", "-maxbitrate 9800 or -maxbitrate 9.8M"},
    {"-cq", "-cq 4 or -cq 3.5"},
    {"-gop", "-gop 15 2"},
    {"-bias", "-bias 20"},
    {"-dc_prec", "-dc_prec 9"},
    {"-frames", "-frames 0 999"},
    {"-threads", "-threads 4"},
}};

// Other programs' spellings of our options (x264, ffmpeg), without their
// dashes.
constexpr std::array<NamePair, 23> kAliases = {{
    {"output", "-o"},
    {"input", "-i"},
    {"bitrate", "-b"},
    {"vbv-maxrate", "-maxbitrate"},
    {"maxrate", "-maxbitrate"},
    {"qp", "-cq"},
    {"crf", "-cq"},
    {"cqp", "-cq"},
    {"keyint", "-gop"},
    {"bframes", "-gop"},
    {"preset", "-profile"},
    {"sar", "-aspectratio"},
    {"aspect", "-aspectratio"},
    {"log-file", "-log"},
    {"logfile", "-log"},
    {"qpfile", "-chapter"},
    {"seek", "-frames"},
    {"ss", "-frames"},
    {"to", "-frames"},
    {"vframes", "-frames"},
    {"config", "-ini"},
    {"help", "--help"},
    {"usage", "--help"},
}};

// The first match wins, so a name repeated further down a table would have no effect.
std::string_view meant_by(std::span<const NamePair> pairs, std::string_view name) {
    for (const NamePair& pair : pairs) {
        if (pair.name == name) return pair.meant;
    }
    return {};
}

}  // namespace

// The option keeps its dash here: "-gop" finds an example, "gop" does not.
std::string_view option_value_example(std::string_view option) {
    return meant_by(kExamples, option);
}

// Nothing is stripped or folded here: "crf" gives "-cq", while "--crf" and "CRF" give an empty
// view.
std::string_view option_for_other_spelling(std::string_view bare_name) {
    return meant_by(kAliases, bare_name);
}

}  // namespace vomex
