/*
 * Writes each header as bit fields in the order the MPEG-2 syntax fixes. A decoder reads them by
 * position, so one wrong width or a swapped pair garbles the rest of that header. The caller opens
 * a group with write_sequence_headers, then calls write_picture_headers ahead of each picture's
 * slices. No state is kept here: the write position lives in the GopBuffer, and the running values
 * arrive in GopHeaderFields and PictureHeaderFields.
 */
#include "coding/stream_headers.h"

#include <cmath>

#include "coding/scan_tables.h"
#include "config/display_cadence.h"

namespace vomex {
namespace {

void put_flag(GopBuffer& buffer, bool flag) {
    put_bits(buffer, flag ? 1 : 0, 1);
}

// Aligns first because a header can end inside a byte: the group header has 25 + 1 + 1 = 27 bits
// after its start code, so 5 zero bits precede the next one.
void start_code(GopBuffer& buffer, std::int32_t code) {
    align_to_byte(buffer);
    put_bits(buffer, code, 32);
}

// Quantiser matrices travel in zigzag order whatever scan the pictures use.
void put_matrix(GopBuffer& buffer, const std::array<std::int16_t, 64>& matrix) {
    // The matrix is stored in raster order and the scan table gives the raster index to send next;
    // each entry must fit in 8 bits.
    for (const std::uint8_t raster : kZigzagScan) put_bits(buffer, matrix[raster], 8);
}

void write_sequence_header(GopBuffer& buffer, const StreamSettings& s,
                           const std::array<std::int16_t, 64>& non_intra_matrix) {
    start_code(buffer, kSequenceHeaderCode);
    put_bits(buffer, s.width, 12);   // horizontal_size_value
    put_bits(buffer, s.height, 12);  // vertical_size_value
    put_bits(buffer, s.aspect_ratio_code, 4);
    put_bits(buffer, s.frame_rate_code, 4);
    put_bits(buffer, bit_rate_value(s.max_bitrate), 18);
    put_bits(buffer, 1, 1);  // marker_bit
    put_bits(buffer, kVbvBufferSizeValue, 10);
    put_bits(buffer, 0, 1);  // constrained_parameters_flag
    const bool load_intra = load_intra_quantiser_matrix(s.matrix_code);
    put_flag(buffer, load_intra);
    if (load_intra) put_matrix(buffer, s.intra_matrix);
    put_flag(buffer, load_non_intra_quantiser_matrix());
    // Sent unconditionally, so the flag before it has to be 1, or a decoder would read these 512
    // bits as the next syntax element.
    put_matrix(buffer, non_intra_matrix);
}

void write_sequence_extension(GopBuffer& buffer, const StreamSettings& s) {
    start_code(buffer, kExtensionStartCode);
    put_bits(buffer, kSequenceExtensionId, 4);
    put_bits(buffer, kProfileAndLevelIndication, 8);
    put_flag(buffer, progressive_sequence(s));
    put_bits(buffer, kChromaFormat420, 2);
    // These extensions are the high bits of the sequence header's 12-bit sizes; at zero, width and
    // height must stay below 4096.
    put_bits(buffer, 0, 2);   // horizontal_size_extension
    put_bits(buffer, 0, 2);   // vertical_size_extension
    put_bits(buffer, 0, 12);  // bit_rate_extension
    put_bits(buffer, 1, 1);   // marker_bit
    put_bits(buffer, 0, 8);   // vbv_buffer_size_extension
    put_bits(buffer, 0, 1);   // low_delay
    put_bits(buffer, 0, 2);   // frame_rate_extension_n
    put_bits(buffer, 0, 5);   // frame_rate_extension_d
}

void write_user_data(GopBuffer& buffer, const StreamSettings& s) {
    start_code(buffer, kUserDataStartCode);
    // Without the cast, a byte such as 0xE9 would reach put_bits as -23 where char is signed.
    for (const char c : s.user_data_text) put_bits(buffer, static_cast<unsigned char>(c), 8);
}

void write_group_of_pictures_header(GopBuffer& buffer, const StreamSettings& s,
                                    const GopHeaderFields& gop) {
    start_code(buffer, kGroupStartCode);
    put_bits(buffer, pack_time_code(gop_time_code(s, gop.picture_counter)), 25);
    put_flag(buffer, gop.closed_gop);
    put_bits(buffer, 0, 1);  // broken_link
}

}  // namespace

// Rounding turns 30000/1001 into 30 labels per second, and the drop-frame choice is passed on
// separately. The lower bound of 1 keeps the rate from becoming zero.
TimeCode gop_time_code(const StreamSettings& settings, std::int32_t picture_counter) {
    const std::int64_t n =
        display_frames_before(settings, picture_counter) + settings.timecode_start_frames;
    // std::lround rounds halves away from zero; the eight MPEG-2 rates give 24 ... 60.
    const std::int64_t fps = std::max<long>(1, std::lround(display_frame_rate(settings)));
    return time_code_of_frame(n, fps, counts_in_drop_frame(settings));
}

// The masks keep an oversized value out of its neighbours' bits. For 01:02:03:04 without
// drop-frame the fields are 0x80000, 0x4000, the marker 0x1000, 0xC0 and 4, together 0x850C4.
std::int32_t pack_time_code(const TimeCode& t) {
    return (std::int32_t{t.drop_frame_flag} << 24) | ((t.hours & 0x1F) << 19) |
           ((t.minutes & 0x3F) << 13) | (1 << 12) | ((t.seconds & 0x3F) << 6) | (t.pictures & 0x3F);
}

void write_sequence_headers(GopBuffer& buffer, const StreamSettings& settings,
                            const GopHeaderFields& gop) {
    write_sequence_header(
        buffer, settings,
        gop.non_intra_matrix != nullptr ? *gop.non_intra_matrix : settings.non_intra_matrix);
    // Must directly follow the sequence header: that is how a decoder tells MPEG-2 from MPEG-1.
    write_sequence_extension(buffer, settings);
    if (gop.gop_number == 1) write_user_data(buffer, settings);
    write_group_of_pictures_header(buffer, settings, gop);
}

void write_picture_headers(GopBuffer& buffer, const StreamSettings& s,
                           const PictureHeaderFields& picture) {
    start_code(buffer, kPictureStartCode);
    put_bits(buffer, picture.temporal_reference, 10);
    put_bits(buffer, picture.picture_coding_type, 3);
    put_bits(buffer, kPictureVbvDelay, 16);
    // P-pictures carry the forward pair and B-pictures both, 4 bits each; I-pictures have neither.
    // The vector ranges in use are the f_code values in the extension below.
    if (picture.picture_coding_type == 2 || picture.picture_coding_type == 3) {
        put_bits(buffer, 0, 1);  // full_pel_forward_vector
        put_bits(buffer, kPictureHeaderFCode, 3);
    }
    if (picture.picture_coding_type == 3) {
        put_bits(buffer, 0, 1);  // full_pel_backward_vector
        put_bits(buffer, kPictureHeaderFCode, 3);
    }
    put_bits(buffer, 0, 1);  // extra_bit_picture

    start_code(buffer, kExtensionStartCode);
    put_bits(buffer, kPictureCodingExtensionId, 4);
    put_bits(buffer, picture.f_code[0][0], 4);
    put_bits(buffer, picture.f_code[0][1], 4);
    put_bits(buffer, picture.f_code[1][0], 4);
    put_bits(buffer, picture.f_code[1][1], 4);
    put_bits(buffer, picture.intra_dc_precision, 2);
    put_bits(buffer, kPictureStructureFrame, 2);
    // Looked up by display position, not coding order, since B-pictures make the two differ. One
    // lookup supplies both flags, which are written several fields apart.
    const FieldFlags fields = picture_field_flags(s, picture.display_index);
    put_flag(buffer, fields.top_field_first);
    put_flag(buffer, frame_pred_frame_dct(s));
    put_bits(buffer, 0, 1);  // concealment_motion_vectors
    put_bits(buffer, kQScaleTypeNonLinear, 1);
    put_bits(buffer, picture.intra_vlc_format, 1);
    put_flag(buffer, s.alternate_scan);
    put_flag(buffer, fields.repeat_first_field);
    put_flag(buffer, chroma_420_type(s));
    put_flag(buffer, progressive_frame(s));
    put_bits(buffer, 0, 1);  // composite_display_flag
}

// Only appends to the buffer; finish_output does the flush that takes the code to the file.
void write_sequence_end(GopBuffer& buffer) {
    align_to_byte(buffer);
    put_bits(buffer, kSequenceEndCode, 32);
}

}  // namespace vomex
