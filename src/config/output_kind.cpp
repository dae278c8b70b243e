#include "config/output_kind.h"

#include <array>
#include <cctype>

namespace vomex {
namespace {

constexpr std::array<std::string_view, 2> kProgramStreamExtensions = {".mpg", ".vob"};

bool ends_with_folded(std::string_view text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    const std::string_view end = text.substr(text.size() - tail.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(end[i])) != tail[i]) return false;
    }
    return true;
}

}  // namespace

bool names_program_stream(std::string_view path) {
    for (const std::string_view extension : kProgramStreamExtensions) {
        if (ends_with_folded(path, extension)) return true;
    }
    return false;
}

}  // namespace vomex
