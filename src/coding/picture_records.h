// Per-slot picture records and per-macroblock decisions that the picture
// encoders, macroblock coding, prediction, motion vector coding and motion
// estimation share.
//
// Group slots are numbered 1 ... 40 like the frame slots: slot 1 holds the
// previous group's last reference, display position d lives in slot d + 2. All
// records are allocated once (PictureRecords) and reused for every group;
// nothing here is allocated per picture or per macroblock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vomex {

inline constexpr int kPictureRecordSlots = 40;
// Macroblocks of the largest picture, 720 x 576.
inline constexpr int kMaxMacroblocks = 1620;
// Macroblock rows of the largest picture.
inline constexpr int kMaxMacroblockRows = 36;

// picture_coding_type.
enum class PictureType : std::int32_t { I = 1, P = 2, B = 3 };

// The picture_coding_type value the stream carries.
constexpr int coding_type_code(PictureType type) {
    return static_cast<int>(type);
}

// 0 for I, 1 for P, 2 for B: where a table kept per picture type has its entry.
constexpr std::size_t type_index(PictureType type) {
    return static_cast<std::size_t>(type) - 1;
}

// macroblock_type flags (the same values as kMbIntra ... kMbMotionForward).
inline constexpr int kMbTypeIntra = 1;
inline constexpr int kMbTypePattern = 2;
inline constexpr int kMbTypeBackward = 4;
inline constexpr int kMbTypeForward = 8;

// How a macroblock was coded (its coding_mode).
enum class CodingMode : std::int16_t {
    undecided = 0,
    intra = 1,
    inter_coded = 2,  // motion compensated, with coefficients
    not_coded = 3,    // motion compensated, no coefficients
};

// A vector in half-sample units (coarse vectors: full samples).
struct MotionVector {
    std::int16_t x = 0;  // horizontal
    std::int16_t y = 0;  // vertical
    friend bool operator==(const MotionVector&, const MotionVector&) = default;
};

// Entries of coarse_vectors.
inline constexpr int kCoarseForward = 0;
inline constexpr int kCoarseBackward = 1;

struct MacroblockRecord {
    std::int16_t mb_type = 0;  // kMbType* bits as coded; the quantiser bit is never set
    CodingMode coding_mode = CodingMode::undecided;
    std::int16_t cbp = 0;  // bit 5 Y0, 4 Y1, 3 Y2, 2 Y3, 1 Cb, 0 Cr
    // Work area of motion estimation (8 x 16 bits): kCoarseForward and
    // kCoarseBackward in full samples, the rest free for the searches.
    std::array<MotionVector, 4> coarse_vectors{};
    MotionVector fwd_vector;  // coding vectors, half samples
    MotionVector bwd_vector;
    MotionVector fwd_search_vector;  // search vectors, half samples
    MotionVector bwd_search_vector;
    bool intra_chosen = false;
    bool uses_forward = false;
    bool uses_backward = false;
    bool interpolated = false;
    bool skipped = false;
    // dct_type of a coded macroblock of an interlaced frame picture: its luma
    // blocks hold the lines of one field each (Y0, Y1 the top field).
    bool field_dct = false;
};

// f_code[s][t]: s 0 forward, 1 backward; t 0 horizontal, 1 vertical.
using FCodes = std::array<std::array<std::int32_t, 2>, 2>;
inline constexpr FCodes kUnusedFCodes = {{{15, 15}, {15, 15}}};

struct PictureRecord {
    // Raster order; macroblock d (from 1) is macroblocks[d - 1].
    std::array<MacroblockRecord, kMaxMacroblocks> macroblocks;

    // Where the slot's planes lie, in the source and in the reconstructed
    // frame store alike (0-based byte offsets into each pool).
    std::int32_t plane_offset_y = 0;
    std::int32_t plane_offset_cb = 0;
    std::int32_t plane_offset_cr = 0;
    PictureType picture_type = PictureType::I;
    std::int32_t mb_count = 0;
    FCodes f_code = kUnusedFCodes;
    FCodes search_f_code = kUnusedFCodes;
    std::int32_t picture_structure = 3;  // frame
    std::int32_t frame_motion_type = 2;  // frame-based prediction
    std::int32_t intra_vlc_format = 1;
    std::int32_t intra_dc_precision = 1;  // dc_precision_code
    bool alternate_scan = false;
    std::int32_t intra_count = 0;
    std::int32_t inter_coded_count = 0;
    std::int32_t not_coded_count = 0;
    std::int32_t skipped_count = 0;
    bool force_intra = false;
    bool skip_enabled = true;

    MacroblockRecord& macroblock(int d) { return macroblocks[static_cast<std::size_t>(d - 1)]; }
    const MacroblockRecord& macroblock(int d) const {
        return macroblocks[static_cast<std::size_t>(d - 1)];
    }
};

// The picture counters and force_intra, cleared before each group is coded.
inline void clear_picture_counters(PictureRecord& picture) {
    picture.intra_count = 0;
    picture.inter_coded_count = 0;
    picture.not_coded_count = 0;
    picture.skipped_count = 0;
    picture.force_intra = false;
}

// The 40 slot records, allocated once (about 3 MB).
class PictureRecords {
  public:
    PictureRecords()
        : records_(std::make_unique<std::array<PictureRecord, kPictureRecordSlots>>()) {}

    // slot 1 ... 40.
    PictureRecord& slot(int slot) { return (*records_)[static_cast<std::size_t>(slot - 1)]; }
    const PictureRecord& slot(int slot) const {
        return (*records_)[static_cast<std::size_t>(slot - 1)];
    }

  private:
    std::unique_ptr<std::array<PictureRecord, kPictureRecordSlots>> records_;
};

// Internal consistency failures shown on the status line and logged; the
// encode goes on.
class ErrorReporter {
  public:
    virtual ~ErrorReporter() = default;
    virtual void internal_error(std::string_view text) = 0;
};

inline constexpr std::string_view kIxSortOverflowText =
    "*** INTERNAL ERROR ***  | routine ix_sort - index stack overflow";
inline constexpr std::string_view kPutmv1InvalidText =
    "*** INTERNAL ERROR ***  | routine putmv1 - invalid motion vector";
inline constexpr std::string_view kPutmv2InvalidText =
    "*** INTERNAL ERROR ***  | routine putmv2 - invalid motion vector";

}  // namespace vomex
