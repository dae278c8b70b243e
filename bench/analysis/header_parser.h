// The header fields the macroblock layer depends on: picture size and rate
// from the sequence header and its extension, coding parameters from the
// picture header and the picture coding extension.
#pragma once

#include <array>

#include "analysis/bit_reader.h"

namespace vomex::analysis {

struct SequenceParameters {
    int width = 0;
    int height = 0;
    int frame_rate_code = 0;
    int frame_rate_extension_n = 0;
    int frame_rate_extension_d = 0;
    bool mpeg2 = false;  // a sequence extension followed the header
    bool progressive_sequence = true;

    double frame_rate() const;
    int mb_width() const { return (width + 15) / 16; }
    // Frame pictures of an interlaced sequence cover whole field pairs of macroblock rows.
    int mb_height() const {
        return progressive_sequence ? (height + 15) / 16 : 2 * ((height + 31) / 32);
    }
};

struct PictureParameters {
    int temporal_reference = 0;
    int type = 0;                                // picture_coding_type
    std::array<std::array<int, 2>, 2> f_code{};  // [forward/backward][horizontal/vertical]
    int intra_dc_precision = 0;
    int picture_structure = 3;
    bool frame_pred_frame_dct = true;
    bool concealment_motion_vectors = false;
    int q_scale_type = 0;
    bool intra_vlc_format = false;
    bool alternate_scan = false;
};

// The reader stands after a start code; each parser reads that header's fields.
void parse_sequence_header(BitReader& r, SequenceParameters& sequence);
void parse_picture_header(BitReader& r, PictureParameters& picture);

// extension_start_code_identifier values the analysis reads.
inline constexpr int kSequenceExtensionId = 1;
inline constexpr int kPictureCodingExtensionId = 8;

// Reads the identifier and, for the two extensions above, their fields.
void parse_extension(BitReader& r, SequenceParameters& sequence, PictureParameters& picture);

}  // namespace vomex::analysis
