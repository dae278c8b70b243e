// Reads a written elementary stream back as its groups and pictures, and
// checks the rate rules of the modes with a maximum bitrate on what a decoder
// receives: no group over the maximum unless its quantizers reached the top,
// and no window of pictures larger than the VBV buffer.
#pragma once

#include <cstdint>
#include <vector>

namespace vomex::testing {

inline constexpr std::int64_t kVbvBufferBits = 1'835'008;

struct StreamPicture {
    int type = 0;  // picture_coding_type
    std::int64_t bits = 0;
    int slices = 0;
    int code_sum = 0;  // quantiser_scale_code of every slice
    double mean_code() const { return slices > 0 ? static_cast<double>(code_sum) / slices : 0; }
};

struct StreamGroup {
    std::int64_t bytes = 0;  // from its sequence header to the next one
    int group_headers = 0;
    std::vector<StreamPicture> pictures;  // coding order
};

// Splits an elementary stream at its sequence headers (every group starts
// with one, followed by its group start code). A picture runs from its start
// code to the next picture, sequence, group or end code.
std::vector<StreamGroup> split_groups(const std::vector<std::uint8_t>& stream);

// True when the last picture of some type the group codes has a mean slice
// quantiser_scale_code of 30.5 or more: the maximum-bitrate re-coding had
// nothing left to give.
bool quantizers_exhausted(const StreamGroup& group);

// Expects every group to carry one group header, to stay at or under
// `max_bitrate` unless its quantizers are exhausted, and every window of
// pictures (two reference pictures and the B-picture between them, in coding
// order through the whole stream) to fit the VBV buffer. Returns the number
// of pictures in the stream.
std::size_t expect_maximum_and_vbv_kept(const std::vector<StreamGroup>& groups, double frame_rate,
                                        std::int64_t max_bitrate);

}  // namespace vomex::testing
