#include "coding/mode_decision.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>

#include "coding/vlc_tables.h"

namespace vomex {
namespace {

// A vector out of range is reported when the macroblock is really written;
// counting it must not report it a second time.
class IgnoredErrors final : public ErrorReporter {
  public:
    void internal_error(std::string_view) override {}
};

template <std::size_t kCodes>
constexpr int shortest(const std::array<VlcCode, kCodes>& codes) {
    int length = 32;
    for (const VlcCode& code : codes) length = std::min<int>(length, code.length);
    return length;
}

// The bits `put` writes into the emptied scratch buffer.
template <class Put>
int counted_bits(BitBuffer& scratch, Put&& put) {
    reset_gop_buffer(scratch);
    put(scratch);
    return scratch.gop_bits_total;
}

}  // namespace

int inter_mb_type(PictureType type, const MacroblockRecord& mb, int cbp) {
    assert(type != PictureType::I);
    const int pattern = cbp != 0 ? kMbTypePattern : 0;
    if (type == PictureType::P) {
        if (mb.uses_forward || cbp == 0) return kMbTypeForward | pattern;
        return pattern;
    }
    return pattern | (mb.uses_forward ? kMbTypeForward : 0) |
           (mb.uses_backward ? kMbTypeBackward : 0);
}

int mb_type_bits(PictureType type, int mb_type) {
    return mb_type_code(type, mb_type).length;
}

int cbp_bits(int cbp) {
    assert(cbp >= 1 && cbp <= 63);
    return kCodedBlockPattern[static_cast<std::size_t>(cbp)].length;
}

int intra_blocks_min_bits(int first_block, int intra_vlc_format) {
    assert(first_block >= 1 && first_block <= 7);
    constexpr int kLuminanceDc = shortest(kDctDcSizeLuminance);
    constexpr int kChrominanceDc = shortest(kDctDcSizeChrominance);
    const int end_of_block =
        intra_vlc_format == 1 ? kEndOfBlockTableOne.length : kEndOfBlockTableZero.length;
    const int luminance = std::max(0, 5 - first_block);
    const int chrominance = 7 - first_block - luminance;
    return luminance * kLuminanceDc + chrominance * kChrominanceDc +
           (7 - first_block) * end_of_block;
}

int intra_macroblock_min_bits(PictureType type, int intra_vlc_format) {
    return mb_type_bits(type, kMbTypeIntra) + intra_blocks_min_bits(1, intra_vlc_format);
}

int vector_bits(BitBuffer& scratch, VectorPredictors predictors, const PictureRecord& picture,
                const MacroblockRecord& mb) {
    IgnoredErrors errors;
    return counted_bits(scratch, [&](BitBuffer& bits) {
        put_mb_vectors(bits, nullptr, predictors, picture, mb, errors);
    });
}

int intra_dc_bits(std::int16_t dc_level, int block_number, DcPredictors& predictors) {
    assert(block_number >= 1 && block_number <= 6);
    std::int32_t& predictor = dc_predictor(predictors, block_number);
    const std::int32_t diff = dc_level - predictor;
    predictor = dc_level;
    const int size = std::bit_width(static_cast<std::uint32_t>(std::abs(diff)));
    const auto& size_codes = block_number <= 4 ? kDctDcSizeLuminance : kDctDcSizeChrominance;
    return size_codes[static_cast<std::size_t>(size)].length + size;
}

int intra_block_bits(const DspKernels& kernels, BlockLevels levels, int block_number,
                     int intra_vlc_format, const ScanOrder& scan, DcPredictors& predictors) {
    return intra_dc_bits(levels[0], block_number, predictors) +
           intra_ac_bits(kernels, levels.data(), scan, intra_vlc_format);
}

}  // namespace vomex
