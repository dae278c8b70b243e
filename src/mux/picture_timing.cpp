/*
 * Finds the start codes in a video elementary stream, cuts it into one access unit per picture
 * header and works out when those units are decoded and shown. feed looks for start codes;
 * on_start_code first has read_header take the fields of the header just ended, then opens units
 * and closes groups. Times are kept as whole fields, since a group's display order is known only
 * when close_group sees its end. finish closes the last group and converts to ticks, so rounding
 * errors do not add up.
 */
#include "mux/picture_timing.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <stdexcept>

namespace vomex {
namespace {

constexpr std::uint8_t kPictureCode = 0x00;
constexpr std::uint8_t kSequenceHeaderCode = 0xB3;
constexpr std::uint8_t kExtensionCode = 0xB5;
constexpr std::uint8_t kGroupCode = 0xB8;
constexpr int kSequenceExtensionId = 1;
constexpr int kPictureCodingExtensionId = 8;
constexpr int kBPicture = 3;

struct Rate {
    int num;
    int den;
};
// frame_rate_code 1 ... 8 of ISO/IEC 13818-2.
constexpr std::array<Rate, 9> kFrameRates = {{{0, 1},
                                              {24000, 1001},
                                              {24, 1},
                                              {25, 1},
                                              {30000, 1001},
                                              {30, 1},
                                              {50, 1},
                                              {60000, 1001},
                                              {60, 1}}};

// Index 0 is the top bit of the first byte, the order in which the stream's fields are laid out.
int bit_at(const std::uint8_t* bytes, int index) {
    return (bytes[index / 8] >> (7 - index % 8)) & 1;
}

}  // namespace

std::int64_t fields_to_ticks(std::int64_t fields, int num, int den) {
    // A field lasts den / (2 num) s: 45000 den / num ticks.
    const std::int64_t scaled = fields * 45000 * den;
    // Division truncates toward zero, so the sign is taken out first and negative times round like
    // positive ones. One field at 24000/1001 is 1876.875 ticks and becomes 1877.
    const std::int64_t sign = scaled < 0 ? -1 : 1;
    return sign * ((sign * scaled * 2 + num) / (2 * static_cast<std::int64_t>(num)));
}

void PictureTimingScanner::feed(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        // A start code's own last byte lands here too, but on_start_code then resets the length,
        // so header_ begins with the byte after the code.
        if (header_length_ < static_cast<int>(sizeof header_)) header_[header_length_++] = byte;
        window_ = (window_ << 8) | byte;
        ++position_;
        // True when the last four bytes are 00 00 01 and a code. window_ outlives the call, so a
        // start code split between two pieces is still found, and its initial ones keep the
        // stream's first bytes from matching too early.
        if ((window_ & 0xFFFFFF00u) == 0x00000100u) {
            on_start_code(byte, position_ - 4);
        }
    }
}

void PictureTimingScanner::on_start_code(std::uint8_t code, std::int64_t position) {
    // The header before this start code is complete now (its bytes may hold
    // this code's prefix, past the fields read).
    read_header();
    code_ = code;
    header_length_ = 0;
    // This must follow read_header, which may just have added the group's last picture.
    if (code == kSequenceHeaderCode || code == kGroupCode) close_group();
    if ((code == kSequenceHeaderCode || code == kGroupCode || code == kPictureCode) &&
        unit_start_ < 0) {
        // The first header after a picture opens the next unit, so with a sequence header at 0, a
        // group header at 100 and a picture at 108, the unit begins at 0.
        unit_start_ = position;
    }
    if (code == kSequenceHeaderCode) unit_has_sequence_ = true;
    if (code != kPictureCode) return;
    AccessUnit unit;
    unit.offset = unit_start_;
    unit.starts_sequence = unit_has_sequence_;
    if (!timing_.units.empty()) {
        // A unit's size is known only when the next picture's unit has its start.
        timing_.units.back().size = unit.offset - timing_.units.back().offset;
    }
    timing_.units.push_back(unit);
    // These three lists run parallel to timing_.units; close_group replaces the placeholders.
    pts_fields_.push_back(0);
    dts_fields_.push_back(0);
    unit_fields_.push_back(2);
    unit_start_ = -1;
    unit_has_sequence_ = false;
}

// Reads the fields the timing needs from the header just completed.
void PictureTimingScanner::read_header() {
    const std::uint8_t* h = header_;
    if (code_ == kSequenceHeaderCode && header_length_ >= 4) {
        const int rate_code = h[3] & 0x0F;
        if (rate_code >= 1 && rate_code <= 8) {
            timing_.frame_rate_num = kFrameRates[rate_code].num;
            timing_.frame_rate_den = kFrameRates[rate_code].den;
        }
    } else if (code_ == kPictureCode && header_length_ >= 2 && !timing_.units.empty()) {
        GroupPicture picture;
        picture.unit = timing_.units.size() - 1;
        // Ten bits: the whole first byte and the top two of the second. Bytes 00 98 give temporal
        // reference 2 and type 3, a B-picture.
        picture.temporal_reference = (h[0] << 2) | (h[1] >> 6);
        picture.type = (h[1] >> 3) & 0x07;
        group_.push_back(picture);
    } else if (code_ == kExtensionCode && header_length_ >= 1) {
        const int id = h[0] >> 4;
        if (id == kSequenceExtensionId && header_length_ >= 2) {
            progressive_sequence_ = bit_at(h, 12) != 0;
        } else if (id == kPictureCodingExtensionId && header_length_ >= 5 && !group_.empty()) {
            const bool top_field_first = bit_at(h, 24) != 0;
            const bool repeat_first_field = bit_at(h, 30) != 0;
            int fields = 2;
            if (progressive_sequence_) {
                // 1, 2 or 3 frames.
                fields = repeat_first_field ? (top_field_first ? 6 : 4) : 2;
            } else {
                // Film pictures of 3, 2, 3 and 2 fields fill ten fields, so four of them last five
                // frames.
                fields = repeat_first_field ? 3 : 2;
            }
            group_.back().fields = fields;
        }
    }
    code_ = 0xFF;  // read once
}

// Orders the group's pictures for display and gives each its times.
void PictureTimingScanner::close_group() {
    // A sequence header followed by a group header closes twice; the second call finds nothing to
    // do.
    if (group_.empty()) return;
    std::vector<std::size_t> display(group_.size());
    std::iota(display.begin(), display.end(), std::size_t{0});
    // Sorts indices, so group_ itself stays in decoding order for the DTS loop below. Equal
    // references keep their decoding order.
    std::stable_sort(display.begin(), display.end(), [&](std::size_t a, std::size_t b) {
        return group_[a].temporal_reference < group_[b].temporal_reference;
    });
    std::int64_t at = group_start_fields_;
    for (const std::size_t k : display) {
        pts_fields_[group_[k].unit] = at;
        unit_fields_[group_[k].unit] = group_[k].fields;
        at += group_[k].fields;
    }
    // A B-picture is shown as it is decoded; a reference picture is decoded
    // when the previous one goes to the display. The first is decoded one
    // frame before the group's first picture is shown.
    for (const GroupPicture& picture : group_) {
        const std::int64_t pts = pts_fields_[picture.unit];
        if (picture.type == kBPicture) {
            dts_fields_[picture.unit] = pts;
            continue;
        }
        // Two-field pictures decoded as I2 B0 B1 P5 B3 B4 from field 0 get PTS 4 0 2 10 6 8 and
        // DTS -2 0 2 4 6 8.
        dts_fields_[picture.unit] = any_anchor_ ? last_anchor_pts_fields_ : group_start_fields_ - 2;
        last_anchor_pts_fields_ = pts;
        any_anchor_ = true;
    }
    // Temporal references are compared only within a group, so the next group's times continue
    // from this sum.
    group_start_fields_ = at;
    group_.clear();
}

StreamTiming PictureTimingScanner::finish() {
    // No start code follows the last header, so it is read here, before its group is closed.
    read_header();
    close_group();
    if (timing_.units.empty() || timing_.frame_rate_num == 0) {
        throw std::runtime_error("the video stream has no picture or no sequence header");
    }
    timing_.units.back().size = position_ - timing_.units.back().offset;
    const int num = timing_.frame_rate_num;
    const int den = timing_.frame_rate_den;
    for (std::size_t i = 0; i < timing_.units.size(); ++i) {
        AccessUnit& unit = timing_.units[i];
        unit.pts = fields_to_ticks(pts_fields_[i], num, den);
        unit.dts = fields_to_ticks(dts_fields_[i], num, den);
        // The difference of two rounded times, so that a unit ends exactly where the next shown
        // one starts. At 24000/1001, two-field pictures start at 0, 3754, 7508 and 11261 and last
        // 3754, 3754 and 3753.
        unit.duration = fields_to_ticks(pts_fields_[i] + unit_fields_[i], num, den) - unit.pts;
    }
    // Moves the result out, so a scanner serves one stream only.
    return std::move(timing_);
}

}  // namespace vomex
