// What a settings step says besides its status code: the text that follows a
// failure's fixed message (the file, key, line or value it names), and the
// warnings about values it had to adjust (the key, the value given and the
// value used), which the setup shows before the job starts.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vomex {

struct SetupNotes {
    std::string detail;
    std::vector<std::string> warnings;

    void warn(std::string text) { warnings.push_back(std::move(text)); }
};

}  // namespace vomex
