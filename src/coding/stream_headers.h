// The headers of the MPEG-2 video elementary stream (ISO/IEC 13818-2 syntax),
// written into the GopBuffer. Each start code is preceded by align_to_byte, so
// zero bits are the only stuffing in the stream.
//
// Per GOP: sequence_header, sequence_extension, user_data (first GOP only),
// group_of_pictures_header. Per picture: picture_header and
// picture_coding_extension, then one slice per macroblock row.
#pragma once

#include <array>
#include <cstdint>

#include "config/encoder_settings.h"
#include "config/time_code.h"
#include "io/bit_writer.h"

namespace vomex {

inline constexpr std::int32_t kPictureStartCode = 0x00000100;
inline constexpr std::int32_t kFirstSliceStartCode = 0x00000101;
inline constexpr std::int32_t kUserDataStartCode = 0x000001B2;
inline constexpr std::int32_t kSequenceHeaderCode = 0x000001B3;
inline constexpr std::int32_t kExtensionStartCode = 0x000001B5;
inline constexpr std::int32_t kSequenceEndCode = 0x000001B7;
inline constexpr std::int32_t kGroupStartCode = 0x000001B8;

inline constexpr int kSequenceExtensionId = 1;
inline constexpr int kPictureCodingExtensionId = 8;

// The running values a GOP header needs, from the pass driver.
struct GopHeaderFields {
    std::int32_t picture_counter = 0;  // pictures coded so far in this pass
    std::int32_t gop_number = 1;       // 1 for the first GOP: it carries the user data
    bool closed_gop = false;
    // The group's non-intra matrix when it is not the settings' one.
    const std::array<std::int16_t, 64>* non_intra_matrix = nullptr;
};

// The running values a picture's headers need, from the picture encoder.
struct PictureHeaderFields {
    int temporal_reference = 0;
    int picture_coding_type = 1;  // 1 I, 2 P, 3 B
    // f_code[s][t]: 15 where unused (I-pictures, the backward pair of P-pictures).
    std::array<std::array<int, 2>, 2> f_code = {{{15, 15}, {15, 15}}};
    int intra_vlc_format = 1;
    int intra_dc_precision = 1;  // dc_precision_code: 8 bits + this
    // The picture's place in display order from the first picture of the
    // pass, which sets its top_field_first and repeat_first_field with pulldown.
    std::int64_t display_index = 0;
};

// Time code of a GOP whose first picture is picture `picture_counter` of the pass,
// counted from timecode_start_frames at the rounded display frame rate: with
// pulldown the 29.97 frame in which the picture's first field is shown. At
// 30000/1001 the label counts in drop-frame and sets drop_frame_flag.
TimeCode gop_time_code(const StreamSettings& settings, std::int32_t picture_counter);

// The 25-bit time_code field: drop flag, hours, minutes, marker bit, seconds, pictures.
std::int32_t pack_time_code(const TimeCode& time_code);

// sequence_header, sequence_extension, user_data (GOP 1 only), group_of_pictures_header.
void write_sequence_headers(GopBuffer& buffer, const StreamSettings& settings,
                            const GopHeaderFields& gop);

// picture_header and picture_coding_extension.
void write_picture_headers(GopBuffer& buffer, const StreamSettings& settings,
                           const PictureHeaderFields& picture);

// Slice of macroblock row `row` (0-based, at most 36 rows), quantiser_scale_code 1 ... 31.
inline void write_slice_header(GopBuffer& buffer, int row, int quantiser_scale_code) {
    align_to_byte(buffer);
    put_bits(buffer, kFirstSliceStartCode + row, 32);
    put_bits(buffer, quantiser_scale_code, 5);
    put_bits(buffer, 0, 1);  // extra_bit_slice
}

void write_sequence_end(GopBuffer& buffer);

}  // namespace vomex
