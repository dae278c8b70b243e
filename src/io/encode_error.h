// The one error that stops an encode from inside: thrown where the failure is
// found (a file write, the GOP buffer, the statistics read back, a picture
// coder's consistency check) and caught by the pass driver of the job, which
// stops the job with the message and the exit status of its kind.
#pragma once

#include <stdexcept>
#include <string>

namespace vomex {

enum class EncodeErrorKind {
    // The stream, the statistics file or the log cannot be written, or the
    // GOP buffer cannot hold a GOP. The message names the file and the cause.
    write_failed,
    // The statistics file cannot be read back as pass 1 wrote it.
    statistics_unreadable,
    // An input read during the encode (the audio a program stream takes) is
    // damaged or cannot be read: a fault of the input, not of the output.
    input_damaged,
    // An internal consistency check of the picture coders failed.
    internal,
};

class EncodeError : public std::runtime_error {
  public:
    EncodeError(EncodeErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}

    EncodeErrorKind kind() const { return kind_; }

  private:
    EncodeErrorKind kind_;
};

// A write failure (EncodeErrorKind::write_failed) with its message.
inline EncodeError write_failure(const std::string& message) {
    return EncodeError(EncodeErrorKind::write_failed, message);
}

// A damaged input (EncodeErrorKind::input_damaged), worded as the damaged
// video input is: "input file damaged: " and what failed.
inline EncodeError input_damage(const std::string& what) {
    return EncodeError(EncodeErrorKind::input_damaged, "input file damaged: " + what);
}

}  // namespace vomex
