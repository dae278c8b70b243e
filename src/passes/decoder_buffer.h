// The decoder's buffer as time runs: bits arrive at the stream's maximum
// bitrate while there is room, and each picture leaves whole when it is
// decoded. Decoding follows the field periods the pictures are shown for:
// two each without pulldown, two or three with it, so the bits that arrive
// between two pictures alternate with the cadence.
//
// Decoding times are those of a decoder that reorders: the first picture of
// the stream leaves at time 0 and is shown kDisplayDelayFields later; a
// B-picture leaves when it is shown, and an I- or P-picture when the
// reference before it in coding order begins to be shown.
//
// The stream says nothing of its start-up (vbv_delay is 0xFFFF), and a
// multiplexer may start decoding soon after the first bit instead of waiting
// for the buffer to fill: mplex -f 8 starts after half its 232 KB video
// buffer at 10.08 Mbit/s in whole frame periods, two at 25 fps (80 ms) and
// three at 29.97. So the first picture finds only what arrives in two frame
// periods (kStartUpFields fields): all mplex gives a PAL stream, and less
// than it gives an NTSC one.
//
// Plain values, used by one pass worker at a time.
#pragma once

#include <cstdint>

#include "coding/picture_records.h"
#include "config/encoder_settings.h"

namespace vomex {

// Fields between the arrival of the first bit and the first picture's
// decoding, and between its decoding and its display.
inline constexpr int kStartUpFields = 4;
inline constexpr int kDisplayDelayFields = 2;

struct BufferTiming {
    double bits_per_field = 0.0;  // the maximum bitrate over the field rate; 0: not modelled
    double start_up_bits = 0.0;   // in the buffer when the first picture leaves
    double size_bits = 0.0;       // the buffer the stream declares
    bool pulldown = false;
};

// The timing of a stream with these settings and the declared VBV buffer.
BufferTiming buffer_timing(const EncoderSettings& settings);

struct DecoderBuffer {
    bool started = false;   // a picture has left
    double fullness = 0.0;  // bits left after the last picture
    std::int64_t last_decode_field = 0;
    // Display index of the last I- or P-picture taken, in coding order.
    std::int64_t last_reference_display = 0;
};

// Field, counted from the first picture's decoding, at which a picture of
// `type` at `display_index` (from the first picture of the stream) leaves.
std::int64_t decode_field(const DecoderBuffer& buffer, PictureType type, std::int64_t display_index,
                          bool pulldown);

// Bits in the buffer when that picture is due.
double bits_due(const DecoderBuffer& buffer, const BufferTiming& timing, PictureType type,
                std::int64_t display_index);

// Takes the picture out; true when its bits were not all there when it was
// due (an underflow: the buffer is then left empty).
bool take_picture(DecoderBuffer& buffer, const BufferTiming& timing, PictureType type,
                  std::int64_t display_index, std::int64_t bits);

}  // namespace vomex
