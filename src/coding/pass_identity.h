// Which pass is running. The one-pass modes run as the first pass; pass 2
// exists only in a two-pass encode.
#pragma once

namespace vomex {

enum class PassIdentity {
    first = 1,
    second = 2,
};

// The pass's number as the log, the window and the status line show it.
constexpr int pass_number(PassIdentity pass) {
    return static_cast<int>(pass);
}

}  // namespace vomex
