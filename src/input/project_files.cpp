#include "input/project_files.h"

#include <filesystem>
#include <system_error>

namespace vomex {
namespace {

bool exists_as_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::string_view listed_base_name(std::string_view listed) {
    const std::size_t separator = listed.find_last_of("/\\");
    if (separator != std::string_view::npos) return listed.substr(separator + 1);
    const bool drive =
        listed.size() >= 2 && listed[1] == ':' &&
        ((listed[0] >= 'A' && listed[0] <= 'Z') || (listed[0] >= 'a' && listed[0] <= 'z'));
    return drive ? listed.substr(2) : listed;
}

std::optional<std::string> locate_project_file(std::string_view project_path,
                                               std::string_view listed) {
    const std::filesystem::path folder = std::filesystem::path(project_path).parent_path();
    const std::filesystem::path written(listed);
    if (written.is_absolute()) {
        if (exists_as_file(written)) return written.string();
    } else {
        if (exists_as_file(folder / written)) return (folder / written).string();
        if (exists_as_file(written)) return written.string();
    }
    const std::string_view base = listed_base_name(listed);
    if (base.empty()) return std::nullopt;
    const std::filesystem::path beside = folder / base;
    if (exists_as_file(beside)) return beside.string();
    return std::nullopt;
}

}  // namespace vomex
