// The presentation and decoding times of every coded picture of an MPEG-2
// video elementary stream, from the stream's own picture timing: the frame
// rate of the sequence header, each picture's temporal_reference (the display
// order within its group) and its repeat_first_field / top_field_first flags.
//
// Times are in 90 kHz ticks, as a program stream carries them, counted from
// the first displayed picture (its PTS is 0); the first DTS is therefore
// negative. Single-threaded; the scanner holds one group of pictures at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vomex {

// One picture and the headers before it, as one packet for the multiplexer.
struct AccessUnit {
    std::int64_t offset = 0;       // first byte in the elementary stream
    std::int64_t size = 0;         // bytes up to the next access unit (or the end)
    std::int64_t pts = 0;          // 90 kHz
    std::int64_t dts = 0;          // 90 kHz
    std::int64_t duration = 0;     // display time, 90 kHz
    bool starts_sequence = false;  // a sequence header leads it (a random-access point)
};

struct StreamTiming {
    int frame_rate_num = 0;  // from frame_rate_code
    int frame_rate_den = 1;
    std::vector<AccessUnit> units;
};

// Feeds the stream in pieces of any size and collects its access units.
class PictureTimingScanner {
  public:
    void feed(std::span<const std::uint8_t> bytes);
    // Ends the stream; the last unit runs to its end. Throws std::runtime_error
    // when the stream holds no picture or no sequence header.
    StreamTiming finish();

  private:
    void on_start_code(std::uint8_t code, std::int64_t position);
    void read_header();
    void close_group();

    StreamTiming timing_;
    std::int64_t position_ = 0;          // bytes fed so far
    std::uint32_t window_ = 0xFFFFFFFF;  // the last four bytes fed
    // Header bytes collected after the last start code (at most kHeaderBytes).
    std::uint8_t code_ = 0;
    std::uint8_t header_[8] = {};
    int header_length_ = 0;
    bool progressive_sequence_ = false;
    std::int64_t unit_start_ = -1;  // where the next access unit begins
    bool unit_has_sequence_ = false;
    // The pictures of the current group: their index in timing_.units, their
    // temporal reference, type and length in fields.
    struct GroupPicture {
        std::size_t unit = 0;
        int temporal_reference = 0;
        int type = 0;
        int fields = 2;
    };
    std::vector<GroupPicture> group_;
    std::int64_t group_start_fields_ = 0;  // fields displayed before this group
    std::int64_t last_anchor_pts_fields_ = -1;
    std::int64_t first_dts_fields_ = 0;
    bool any_anchor_ = false;
    // Per unit: PTS and DTS in fields, kept until finish converts them.
    std::vector<std::int64_t> pts_fields_;
    std::vector<std::int64_t> dts_fields_;
    std::vector<int> unit_fields_;
};

// Field periods as 90 kHz ticks at num/den frames a second, rounded.
std::int64_t fields_to_ticks(std::int64_t fields, int num, int den);

}  // namespace vomex
