// Reads a written elementary stream back as its groups and pictures, with the
// header fields that set how long each picture is shown, and checks the rate
// rules of the modes with a maximum bitrate on what a decoder receives: no
// group over the maximum unless its quantizers reached the top, no window of
// pictures larger than the VBV buffer, and no picture missing from a
// decoder's buffer that fills at the maximum bitrate when it is due.
#pragma once

#include <cstdint>
#include <vector>

namespace vomex::testing {

inline constexpr std::int64_t kVbvBufferBits = 1'835'008;

struct StreamPicture {
    int type = 0;  // picture_coding_type
    int temporal_reference = 0;
    // From the picture coding extension.
    bool top_field_first = false;
    bool repeat_first_field = false;
    bool progressive_frame = false;
    int intra_dc_precision = 0;  // 8 bits + this
    std::int64_t bits = 0;
    int slices = 0;
    int code_sum = 0;  // quantiser_scale_code of every slice
    double mean_code() const { return slices > 0 ? static_cast<double>(code_sum) / slices : 0; }
    int fields() const { return repeat_first_field ? 3 : 2; }
};

struct GroupTimeCode {
    bool drop_frame = false;
    int hours = 0, minutes = 0, seconds = 0, pictures = 0;
    // Display frames from 00:00:00:00 at `fps` frames per second; a
    // drop-frame label has skipped ;00 and ;01 of every minute not divisible
    // by ten before it.
    std::int64_t frames(int fps) const {
        const std::int64_t label =
            ((std::int64_t{hours} * 60 + minutes) * 60 + seconds) * fps + pictures;
        if (!drop_frame) return label;
        const std::int64_t minute = std::int64_t{hours} * 60 + minutes;
        return label - 2 * (minute - minute / 10);
    }
};

struct StreamGroup {
    std::int64_t bytes = 0;        // from its sequence header to the next one
    std::int64_t header_bits = 0;  // before its first picture
    int frame_rate_code = 0;
    bool progressive_sequence = false;
    // The sequence header loads a non-intra matrix of 16 throughout.
    bool flat_non_intra_matrix = false;
    int group_headers = 0;
    GroupTimeCode time_code;
    bool closed = false;
    std::vector<StreamPicture> pictures;  // coding order

    // Fields the group shows (its pictures' 2 or 3 each).
    int fields() const;
    // The group's pictures in display order (by temporal_reference).
    std::vector<StreamPicture> display_order() const;
};

// Frames per second the frame_rate_code names (0 for none).
double frame_rate_of_code(int frame_rate_code);

// Splits an elementary stream at its sequence headers (every group starts
// with one, followed by its group start code). A picture runs from its start
// code to the next picture, sequence, group or end code.
std::vector<StreamGroup> split_groups(const std::vector<std::uint8_t>& stream);

// True when the last picture of some type the group codes has a mean slice
// quantiser_scale_code of 30.5 or more: the maximum-bitrate re-coding had
// nothing left to give.
bool quantizers_exhausted(const StreamGroup& group);

// Expects every group to carry one group header, to stay at or under
// `max_bitrate` over the time its fields are shown (at the rate of its
// frame_rate_code) unless its quantizers are exhausted, and every window of
// pictures (two reference pictures and the B-picture between them, in coding
// order through the whole stream) to fit the VBV buffer. Returns the number
// of pictures in the stream.
std::size_t expect_maximum_and_vbv_kept(const std::vector<StreamGroup>& groups,
                                        std::int64_t max_bitrate);

struct BufferRun {
    int underflows = 0;
    double least_bits_left = 0.0;  // the buffer's lowest level after a picture left
};

// Runs a decoder's buffer of kVbvBufferBits over the stream: bits arrive at
// `max_bitrate` while there is room; the first picture (with the headers
// before it) leaves `start_up_seconds` after the first bit, and the others
// at the reordering decoder's times in field periods taken from the
// pictures' own repeat_first_field flags: a B-picture when it is shown, an
// I- or P-picture when the reference before it begins to be shown (the first
// picture is shown two fields after it leaves).
BufferRun run_decoder_buffer(const std::vector<StreamGroup>& groups, std::int64_t max_bitrate,
                             double start_up_seconds);

}  // namespace vomex::testing
