/*
 * Compares the path's ending with each listed extension in turn; supporting another one takes a
 * new entry and a larger array size.
 */
#include "config/output_kind.h"

#include <array>

#include "input/source_factory.h"

namespace vomex {
namespace {

constexpr std::array<std::string_view, 2> kProgramStreamExtensions = {".mpg", ".vob"};

}  // namespace

bool names_program_stream(std::string_view path) {
    for (const std::string_view extension : kProgramStreamExtensions) {
        if (ends_with_no_case(path, extension)) return true;
    }
    return false;
}

}  // namespace vomex
