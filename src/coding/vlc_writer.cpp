#include "coding/vlc_writer.h"

#include <bit>
#include <cassert>
#include <cstdlib>

#include "coding/run_level_bits.h"

namespace vomex {

namespace {

// Levels are limited to -2047 ... 2047 by the quantizer; -2048 is forbidden in
// the escape's 12-bit field.
constexpr int kMaxLevel = 2047;
constexpr int kMaxIncrement = 33;
constexpr int kMaxDcSize = 11;

// One non-zero coefficient v after `run` zeros: its table code and sign bit,
// or the escape when the pair has no code.
inline void put_run_level(GopBuffer& buffer, const RunLevelTable& table, int run, int v) {
    const int level = std::abs(v);
    const VlcCode code = run_level_code(table, run, level);
    if (code.length > 0) {
        put_bits(buffer, code.value * 2 + (v < 0 ? 1 : 0), code.length + 1);
        return;
    }
    put_dct_escape(buffer, run, v);
}

}  // namespace

void put_dct_escape(GopBuffer& buffer, int run, int v) {
    assert(run >= 0 && run <= 63);
    assert(v != 0 && v >= -kMaxLevel && v <= kMaxLevel);
    put_bits(buffer, (kDctEscape.value << kEscapeRunBits) + run,
             kDctEscape.length + kEscapeRunBits);
    put_bits(buffer, v, kEscapeLevelBits);
}

void put_mb_increment(GopBuffer& buffer, int n) {
    assert(n >= 1);
    while (n > kMaxIncrement) {
        put_code(buffer, kMacroblockEscape);
        n -= kMaxIncrement;
    }
    put_code(buffer, kMacroblockAddressIncrement[n]);
}

VlcCode mb_type_code(PictureType picture_type, int mb_type) {
    assert(mb_type >= 0 && mb_type < 32);
    const VlcCode code = picture_type == PictureType::I   ? kMacroblockTypeI[mb_type]
                         : picture_type == PictureType::P ? kMacroblockTypeP[mb_type]
                                                          : kMacroblockTypeB[mb_type];
    assert(code.length > 0);
    return code;
}

void put_mb_type(BitBuffer& buffer, PictureType picture_type, int mb_type, BitBuffer* stats) {
    const VlcCode code = mb_type_code(picture_type, mb_type);
    put_code(buffer, code);
    if (stats != nullptr) put_code(*stats, code);
}

void put_cbp(GopBuffer& buffer, int cbp) {
    assert(cbp >= 1 && cbp <= 63);
    put_code(buffer, kCodedBlockPattern[cbp]);
}

void put_intra_block(const DspKernels& kernels, GopBuffer& buffer, BlockLevels block,
                     int block_number, int intra_vlc_format, const ScanOrder& scan,
                     DcPredictors& predictors) {
    assert(block_number >= 1 && block_number <= 6);
    const bool luminance = block_number <= 4;
    std::int32_t& predictor = dc_predictor(predictors, block_number);

    const std::int32_t dc = block[0];
    const std::int32_t diff = dc - predictor;
    predictor = dc;
    const int size = std::bit_width(static_cast<std::uint32_t>(std::abs(diff)));
    assert(size <= kMaxDcSize);
    put_code(buffer, luminance ? kDctDcSizeLuminance[size] : kDctDcSizeChrominance[size]);
    // Negative differentials go out in one's complement: diff + 2^size - 1.
    if (size > 0) put_bits(buffer, diff > 0 ? diff : diff + (1 << size) - 1, size);

    const RunLevelTable& table = intra_vlc_format == 1 ? kDctTableOne : kDctTableZero;
    // Only the non-zero levels are visited: whether a level is zero is not
    // predictable, and most of a block's are.
    int previous = 0;
    for (std::uint64_t mask = nonzero_scan_mask(kernels, scan, block.data(), 1); mask != 0;
         mask &= mask - 1) {
        const int i = std::countr_zero(mask);
        put_run_level(buffer, table, i - previous - 1, block[scan[static_cast<std::size_t>(i)]]);
        previous = i;
    }
    put_code(buffer, intra_vlc_format == 1 ? kEndOfBlockTableOne : kEndOfBlockTableZero);
}

void put_non_intra_block(const DspKernels& kernels, GopBuffer& buffer, BlockLevels block,
                         const ScanOrder& scan) {
    std::uint64_t mask = nonzero_scan_mask(kernels, scan, block.data(), 0);
    assert(mask != 0);
    int previous = -1;
    for (; mask != 0; mask &= mask - 1) {
        const int i = std::countr_zero(mask);
        const int v = block[scan[static_cast<std::size_t>(i)]];
        if (i == 0 && (v == 1 || v == -1)) {
            // The first coefficient's short form: 1s, since end of block cannot come first.
            put_bits(buffer, kDctFirstCoefficient.value * 2 + (v < 0 ? 1 : 0),
                     kDctFirstCoefficient.length + 1);
        } else {
            put_run_level(buffer, kDctTableZero, i - previous - 1, v);
        }
        previous = i;
    }
    put_code(buffer, kEndOfBlockTableZero);
}

}  // namespace vomex
