#include "analysis/slice_parser.h"

#include <array>
#include <cstdlib>
#include <string>

#include "analysis/syntax_decoders.h"
#include "analysis/vector_prediction.h"
#include "coding/vlc_tables.h"
#include "dsp/quant_tables.h"

namespace vomex::analysis {
namespace {

constexpr int kPictureI = 1;
constexpr int kPictureP = 2;
constexpr int kPictureB = 3;
constexpr int kFrameStructure = 3;
constexpr int kFieldMotion = 1;
constexpr int kFrameMotion = 2;
constexpr int kDualPrime = 3;

// Vector predictors of a slice: [first/second vector][forward/backward][horizontal/vertical].
using Predictors = std::array<std::array<std::array<int, 2>, 2>, 2>;

// What a skipped macroblock of a B-picture would copy from the one before it.
struct PreviousMacroblock {
    bool valid = false;  // a macroblock of this slice was coded before
    bool intra = false;
    int directions = 0;  // its motion forward and backward flags
    int motion_type = kFrameMotion;
};

class MacroblockParser {
  public:
    MacroblockParser(BitReader& r, const SequenceParameters& s, const PictureParameters& p,
                     PictureAccount& account)
        : r_(r),
          sequence_(s),
          picture_(p),
          account_(account),
          mbs_(account.macroblocks),
          decoders_(syntax_decoders()) {}

    void parse(int vertical_position);

  private:
    // Adds the bits read since `mark` to category c.
    void count(BitCategory c, std::int64_t mark) {
        account_.bits[static_cast<std::size_t>(c)] += r_.position() - mark;
    }
    void slice_header();
    void macroblock(bool first_in_slice);
    int address_increment();
    int macroblock_modes(int& motion_type);
    void classify(int mb_type, int cbp);
    void motion_vectors(int direction, int motion_type);
    // One vector component against `prediction`; returns the component.
    int vector_component(int prediction, int f_code, bool dual_prime);
    // Counts a coded macroblock that the skip rules would have allowed to be skipped.
    void check_skip(int mb_type, int motion_type, const Predictors& before);
    void intra_block(int block);
    void non_intra_block();
    // One run-level code or escape, counted in `coefficients`; false at end
    // of block, whose bits go to `end_of_block_bits`.
    bool coefficient(const VlcDecoder& table, int& position, std::int64_t& coefficients,
                     std::int64_t& end_of_block_bits);
    int mquant() const;

    BitReader& r_;
    const SequenceParameters& sequence_;
    const PictureParameters& picture_;
    PictureAccount& account_;
    MacroblockCounts& mbs_;
    const SyntaxDecoders& decoders_;
    int quantiser_code_ = 0;
    int address_ = 0;  // of the current macroblock
    Predictors pmv_{};
    PreviousMacroblock previous_;
};

void MacroblockParser::parse(int vertical_position) {
    if (picture_.picture_structure != kFrameStructure) r_.fail("field pictures are not analysed");
    if (vertical_position > sequence_.mb_height()) r_.fail("slice below the picture");
    slice_header();
    pmv_ = {};
    previous_ = {};
    address_ = (vertical_position - 1) * sequence_.mb_width() - 1;
    bool first = true;
    do {
        macroblock(first);
        first = false;
        if (r_.overrun()) r_.fail("macroblock runs past the next start code");
    } while (r_.peek(23) != 0);
    if (!r_.only_zeros_left()) r_.fail("data after the last macroblock of a slice");
    // Whatever is left up to the next start code is stuffing.
    account_.bits[static_cast<std::size_t>(BitCategory::stuffing)] +=
        r_.size_bits() - r_.position();
}

void MacroblockParser::slice_header() {
    const std::int64_t mark = r_.position() - 32;  // the start code belongs to the slice header
    if (sequence_.height > 2800) r_.skip(3);       // slice_vertical_position_extension
    quantiser_code_ = static_cast<int>(r_.read(5));
    if (quantiser_code_ == 0) r_.fail("quantiser_scale_code 0");
    if (r_.read_flag()) {                   // intra_slice_flag
        r_.skip(1 + 7);                     // intra_slice, reserved_bits
        while (r_.read_flag()) r_.skip(8);  // extra_bit_slice, extra_information_slice
    }
    count(BitCategory::slice_header, mark);
}

int MacroblockParser::address_increment() {
    const std::int64_t mark = r_.position();
    int increment = 0;
    for (;;) {
        const int v = decoders_.address_increment.decode(r_, "macroblock_address_increment");
        if (v != kIncrementEscape) {
            increment += v;
            break;
        }
        increment += 33;
    }
    count(BitCategory::mb_address, mark);
    return increment;
}

void MacroblockParser::macroblock(bool first_in_slice) {
    const int increment = address_increment();
    const int skipped = first_in_slice ? 0 : increment - 1;
    mbs_.skipped += skipped;
    mbs_.total += skipped + 1;
    address_ += increment;
    // A skipped macroblock of a P-picture resets the vector predictors.
    if (skipped > 0 && picture_.type == kPictureP) pmv_ = {};

    int motion_type = kFrameMotion;
    const int mb_type = macroblock_modes(motion_type);
    const bool intra = (mb_type & kMbIntra) != 0;
    if ((mb_type & kMbQuant) != 0) {
        const std::int64_t mark = r_.position();
        quantiser_code_ = static_cast<int>(r_.read(5));
        if (quantiser_code_ == 0) r_.fail("quantiser_scale_code 0");
        ++mbs_.quantiser_changes;
        count(BitCategory::mb_quantiser, mark);
    }
    const bool concealment = intra && picture_.concealment_motion_vectors;
    const Predictors before = pmv_;
    if ((mb_type & kMbMotionForward) != 0 || concealment) motion_vectors(0, motion_type);
    if ((mb_type & kMbMotionBackward) != 0) motion_vectors(1, motion_type);
    check_skip(mb_type, motion_type, before);
    const bool no_forward = (mb_type & kMbMotionForward) == 0;
    if ((intra && !concealment) || (picture_.type == kPictureP && !intra && no_forward)) pmv_ = {};
    previous_ = {true, intra, mb_type & (kMbMotionForward | kMbMotionBackward), motion_type};
    if (concealment) {
        const std::int64_t mark = r_.position();
        r_.skip(1);  // marker_bit
        count(BitCategory::motion_vectors, mark);
    }
    int cbp = intra ? 63 : 0;
    if ((mb_type & kMbPattern) != 0) {
        const std::int64_t mark = r_.position();
        cbp = decoders_.coded_block_pattern.decode(r_, "coded_block_pattern");
        count(BitCategory::coded_block_pattern, mark);
    }
    classify(mb_type, cbp);
    for (int b = 0; b < 6; ++b) {
        if ((cbp & (32 >> b)) == 0) continue;
        if (intra) {
            intra_block(b);
        } else {
            non_intra_block();
        }
    }
}

int MacroblockParser::macroblock_modes(int& motion_type) {
    const std::int64_t mark = r_.position();
    const auto& types = decoders_.macroblock_type[static_cast<std::size_t>(picture_.type - 1)];
    const int mb_type = types.decode(r_, "macroblock_type");
    const bool motion = (mb_type & (kMbMotionForward | kMbMotionBackward)) != 0;
    if (motion && !picture_.frame_pred_frame_dct) {
        motion_type = static_cast<int>(r_.read(2));
        if (motion_type == 0) r_.fail("frame_motion_type 0");
        if (motion_type != kFrameMotion) ++mbs_.field_motion;
    }
    const bool coefficients = (mb_type & (kMbIntra | kMbPattern)) != 0;
    if (coefficients && !picture_.frame_pred_frame_dct) {
        if (r_.read_flag()) ++mbs_.field_dct;
    }
    count(BitCategory::mb_type, mark);
    return mb_type;
}

void MacroblockParser::classify(int mb_type, int cbp) {
    const bool forward = (mb_type & kMbMotionForward) != 0;
    const bool backward = (mb_type & kMbMotionBackward) != 0;
    if ((mb_type & kMbIntra) != 0) {
        ++mbs_.intra;
    } else if (forward && backward) {
        ++mbs_.bidirectional;
    } else if (backward) {
        ++mbs_.backward;
    } else if (forward) {
        ++mbs_.forward;
    } else {
        ++mbs_.no_motion;
    }
    if (cbp != 0) ++mbs_.with_coefficients;
    mbs_.coded_blocks += __builtin_popcount(static_cast<unsigned>(cbp));
    mbs_.quantiser_code_sum += quantiser_code_;
    const int scale = mquant();
    mbs_.mquant_sum += scale;
    ++mbs_.mquant_histogram[static_cast<std::size_t>(scale)];
}

int MacroblockParser::mquant() const {
    return picture_.q_scale_type == 1
               ? kNonLinearQuantiserScale[static_cast<std::size_t>(quantiser_code_)]
               : 2 * quantiser_code_;
}

void MacroblockParser::motion_vectors(int direction, int motion_type) {
    const std::int64_t mark = r_.position();
    const auto s = static_cast<std::size_t>(direction);
    const auto& f_code = picture_.f_code[s];
    auto& first = pmv_[0][s];
    auto& second = pmv_[1][s];
    if (motion_type == kFieldMotion || motion_type == kDualPrime) {
        // Field vectors are predicted from half the frame predictor's vertical component.
        const bool dual_prime = motion_type == kDualPrime;
        for (std::size_t r = 0; r < (dual_prime ? 1u : 2u); ++r) {
            if (!dual_prime) r_.skip(1);  // motion_vertical_field_select
            auto& pmv = pmv_[r][s];
            const int x = vector_component(pmv[0], f_code[0], dual_prime);
            const int y = vector_component(pmv[1] >> 1, f_code[1], dual_prime);
            pmv = {x, 2 * y};
            mbs_.vector_length_sum += std::abs(x) + std::abs(y);
        }
        if (dual_prime) second = first;
    } else {
        for (std::size_t t = 0; t < 2; ++t) first[t] = vector_component(first[t], f_code[t], false);
        second = first;
        mbs_.vector_length_sum += std::abs(first[0]) + std::abs(first[1]);
    }
    count(BitCategory::motion_vectors, mark);
}

int MacroblockParser::vector_component(int prediction, int f_code, bool dual_prime) {
    if (f_code < 1 || f_code > 9) r_.fail("motion vector with f_code " + std::to_string(f_code));
    int code = decoders_.motion_code.decode(r_, "motion_code");
    int residual = 0;
    ++mbs_.vector_components;
    if (code == 0) {
        ++mbs_.zero_vector_components;
    } else {
        if (r_.read_flag()) code = -code;
        if (f_code > 1) residual = static_cast<int>(r_.read(f_code - 1));
    }
    if (dual_prime && r_.read_flag()) r_.skip(1);  // dmvector: 0, 10 or 11
    return vector_from_difference(prediction, code, residual, f_code);
}

void MacroblockParser::check_skip(int mb_type, int motion_type, const Predictors& before) {
    // Skipping needs no coefficients, frame prediction and a macroblock that
    // neither starts its slice nor ends its row (where our slices and ffmpeg's end).
    const int column = address_ % sequence_.mb_width();
    if ((mb_type & (kMbIntra | kMbPattern | kMbQuant)) != 0 || !previous_.valid ||
        column == sequence_.mb_width() - 1 || motion_type != kFrameMotion) {
        return;
    }
    const int directions = mb_type & (kMbMotionForward | kMbMotionBackward);
    bool skippable = false;
    if (picture_.type == kPictureP) {
        // A skipped P macroblock is predicted with the zero vector.
        skippable = directions == kMbMotionForward && pmv_[0][0] == std::array<int, 2>{0, 0};
    } else if (picture_.type == kPictureB) {
        // A skipped B macroblock repeats the directions and vectors of the one before.
        skippable = previous_.valid && !previous_.intra && previous_.directions == directions &&
                    previous_.motion_type == kFrameMotion;
        for (std::size_t s = 0; s < 2; ++s) {
            const int flag = s == 0 ? kMbMotionForward : kMbMotionBackward;
            if ((directions & flag) != 0 && pmv_[0][s] != before[0][s]) skippable = false;
        }
    }
    if (skippable) ++mbs_.skippable_coded;
}

bool MacroblockParser::coefficient(const VlcDecoder& table, int& position,
                                   std::int64_t& coefficients, std::int64_t& end_of_block_bits) {
    const std::int64_t mark = r_.position();
    const int v = table.decode(r_, "DCT coefficient");
    if (v == kEndOfBlock) {
        end_of_block_bits += r_.position() - mark;
        return false;
    }
    int run = 0;
    if (v == kCoefficientEscape) {
        run = static_cast<int>(r_.read(6));
        const std::uint32_t level = r_.read(12);
        if ((level & 0x7FF) == 0) r_.fail("escaped level 0 or -2048");
        ++mbs_.escapes;
    } else {
        run = v / kRunLevelRadix;
        r_.skip(1);  // sign
    }
    position += run + 1;
    if (position > 63) r_.fail("more than 64 coefficients in a block");
    ++coefficients;
    return true;
}

void MacroblockParser::intra_block(int block) {
    std::int64_t mark = r_.position();
    const VlcDecoder& sizes =
        block < 4 ? decoders_.dc_size_luminance : decoders_.dc_size_chrominance;
    const int size = sizes.decode(r_, "dct_dc_size");
    r_.skip(size);  // dct_dc_differential
    count(BitCategory::intra_dc, mark);

    mark = r_.position();
    const VlcDecoder& table = decoders_.run_level[picture_.intra_vlc_format ? 1 : 0];
    int position = 0;  // the DC
    while (coefficient(table, position, mbs_.intra_ac_coefficients, mbs_.intra_end_of_block_bits)) {
    }
    count(BitCategory::intra_ac, mark);
}

void MacroblockParser::non_intra_block() {
    const std::int64_t mark = r_.position();
    const VlcDecoder& table = decoders_.run_level[0];
    int position = -1;  // scan position of the last coefficient read
    // The first coefficient's run 0, level +-1 is the short code 1s, never end of block.
    if (r_.peek(1) == 1) {
        r_.skip(2);
        position = 0;
        ++mbs_.non_intra_coefficients;
    } else if (!coefficient(table, position, mbs_.non_intra_coefficients,
                            mbs_.non_intra_end_of_block_bits)) {
        r_.fail("end of block before the first coefficient");
    }
    while (coefficient(table, position, mbs_.non_intra_coefficients,
                       mbs_.non_intra_end_of_block_bits)) {
    }
    count(BitCategory::non_intra_coefficients, mark);
}

}  // namespace

void parse_slice(BitReader& r, int vertical_position, const SequenceParameters& sequence,
                 const PictureParameters& picture, PictureAccount& account) {
    MacroblockParser(r, sequence, picture, account).parse(vertical_position);
}

}  // namespace vomex::analysis
