// Where the bits of an MPEG-2 video elementary stream go: every bit of the
// stream is counted once, in one category, for the picture it belongs to
// (headers before a picture belong to that picture), together with what its
// macroblocks are and how they are quantized.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vomex::analysis {

enum class BitCategory {
    sequence_header,  // sequence header, its extensions and user data, sequence end
    gop_header,       // group of pictures header and what follows it before a picture
    picture_header,   // picture header, its extensions and user data
    slice_header,     // slice start code, quantiser_scale_code, extra slice bits
    mb_address,       // macroblock_address_increment and macroblock_escape
    mb_type,          // macroblock_type, frame_motion_type, dct_type
    mb_quantiser,     // quantiser_scale_code of macroblocks that change it
    motion_vectors,   // motion codes, residuals, field selects, dual-prime vectors
    coded_block_pattern,
    intra_dc,                // dct_dc_size and dct_dc_differential
    intra_ac,                // intra run-level codes, escapes and end of block
    non_intra_coefficients,  // every coefficient of a non-intra block, and end of block
    stuffing,                // zero bits and bytes before start codes
};
inline constexpr int kBitCategories = 13;

const char* category_name(BitCategory c);

inline constexpr int kMaxMquant = 112;

// What the macroblocks of one picture (or a sum of pictures) are.
struct MacroblockCounts {
    std::int64_t total = 0;  // coded + skipped
    std::int64_t skipped = 0;
    std::int64_t intra = 0;
    std::int64_t forward = 0;            // forward prediction only (P: with a coded vector)
    std::int64_t backward = 0;           // B: backward only
    std::int64_t bidirectional = 0;      // B: interpolated
    std::int64_t no_motion = 0;          // P: pattern without motion compensation (zero vector)
    std::int64_t with_coefficients = 0;  // intra, or coded_block_pattern not 0
    std::int64_t coded_blocks = 0;       // 8x8 blocks carrying coefficients
    std::int64_t quantiser_changes = 0;  // macroblocks with macroblock_quant
    // Coded without coefficients although a skipped macroblock would decode
    // the same: zero vector in P, the previous macroblock's prediction in B.
    std::int64_t skippable_coded = 0;
    std::int64_t field_motion = 0;        // frame_motion_type field (or dual prime)
    std::int64_t field_dct = 0;           // dct_type 1
    std::int64_t quantiser_code_sum = 0;  // quantiser_scale_code of coded macroblocks
    std::int64_t mquant_sum = 0;          // quantiser scale of coded macroblocks
    std::array<std::int64_t, kMaxMquant + 1> mquant_histogram{};  // coded macroblocks
    std::int64_t vector_length_sum = 0;       // |x| + |y| of every coded vector, half samples
    std::int64_t vector_components = 0;       // coded motion_code values
    std::int64_t zero_vector_components = 0;  // of which motion_code 0 (vector = predictor)
    std::int64_t intra_ac_coefficients = 0;   // non-zero levels after the DC
    std::int64_t non_intra_coefficients = 0;
    std::int64_t escapes = 0;
    std::int64_t intra_end_of_block_bits = 0;  // part of the intra AC bits
    std::int64_t non_intra_end_of_block_bits = 0;

    std::int64_t coded() const { return total - skipped; }
    MacroblockCounts& operator+=(const MacroblockCounts& o);
};

struct PictureAccount {
    int type = 0;  // picture_coding_type: 1 I, 2 P, 3 B
    int temporal_reference = 0;
    int group = 0;  // group of pictures headers before it; with temporal_reference, display order
    bool alternate_scan = false;
    bool intra_vlc_format = false;
    int q_scale_type = 0;
    int picture_macroblocks = 0;  // macroblocks the picture's size calls for
    std::array<std::int64_t, kBitCategories> bits{};
    MacroblockCounts macroblocks;

    std::int64_t total_bits() const;
};

struct StreamAccount {
    int width = 0;
    int height = 0;
    double frame_rate = 0;  // from the sequence header; 0 when unknown
    bool progressive_sequence = true;
    std::int64_t stream_bytes = 0;
    std::vector<PictureAccount> pictures;  // coding order
};

// Parses a whole elementary stream. Throws StreamSyntaxError on what it cannot follow.
StreamAccount account_stream(std::span<const std::uint8_t> stream);

// The pictures of one type (0: all types) added together.
struct TypeTotals {
    int pictures = 0;
    std::array<std::int64_t, kBitCategories> bits{};
    MacroblockCounts macroblocks;

    std::int64_t total_bits() const;
};
TypeTotals type_totals(const StreamAccount& account, int type);

}  // namespace vomex::analysis
