// The frames of the range the source failed to deliver. Each frame counts
// once however many passes asked for it, so that the job can say at its end
// how many frames are not in the stream as the source has them, and which
// came first. Written by the pass worker only (one at a time); read after the
// last pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vomex {

class ReadFailures {
  public:
    // Room for the frame_count frames from start_frame; sized once, before
    // pass 1, and cleared.
    void prepare(int start_frame, int frame_count);

    // A frame the source failed to deliver and why (the source's own text).
    void record(int frame_number, std::string_view reason);

    int count() const { return count_; }
    // The lowest frame recorded, -1 when none.
    int first_frame() const { return first_frame_; }
    const std::string& first_reason() const { return first_reason_; }

  private:
    int start_frame_ = 0;
    std::vector<std::uint8_t> recorded_;
    int count_ = 0;
    int first_frame_ = -1;
    std::string first_reason_;
};

// The job's last line when frames were lost, empty when none was. A stream
// (standard input) delivers nothing after its first failure: its stream ends
// there. Any other source has the lost frames coded from whatever the frame
// buffer held.
std::string read_failure_summary(const ReadFailures& failures, bool stream);

}  // namespace vomex
