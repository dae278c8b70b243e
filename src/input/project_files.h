// Finding the files a project lists. A project made on another machine names
// them with that machine's paths (Windows drive letters and backslashes, or
// another folder), so a name that does not exist as written is looked up by
// its base name beside the project.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vomex {

// The part of a listed name after its last '/' or '\' and after a leading
// Windows drive ("C:").
std::string_view listed_base_name(std::string_view listed);

// The path to open for `listed`: as written (a relative name from the
// project's folder first, then from the working folder), else its base name
// in the project's folder. Only regular files count; nullopt when none exists.
std::optional<std::string> locate_project_file(std::string_view project_path,
                                               std::string_view listed);

}  // namespace vomex
