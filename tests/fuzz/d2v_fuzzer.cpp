// The .d2v project parser and the frame list it leads to.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "input/d2v_project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vomex::D2vParseResult parsed = vomex::parse_d2v_project(text);
    if (!parsed.project) {
        // A refusal always says why.
        if (parsed.error.empty()) __builtin_trap();
        return 0;
    }
    const vomex::D2vProject& project = *parsed.project;
    const auto picture_count = static_cast<std::int32_t>(project.picture_flags.size());
    // The coding order is a permutation of the pictures.
    std::vector<std::int32_t> order = vomex::d2v_coding_order(project);
    std::sort(order.begin(), order.end());
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(order.size()); ++i) {
        if (order[static_cast<std::size_t>(i)] != i) __builtin_trap();
    }
    if (static_cast<std::int32_t>(order.size()) != picture_count) __builtin_trap();
    // Every field of every frame comes from a picture the project holds.
    for (const vomex::FieldSources& frame : vomex::d2v_frames(project)) {
        if (frame.top < 0 || frame.top >= picture_count) __builtin_trap();
        if (frame.bottom < 0 || frame.bottom >= picture_count) __builtin_trap();
    }
    return 0;
}
