// Decoders for every variable-length code of the macroblock layer.
#pragma once

#include <array>

#include "analysis/vlc_decoder.h"

namespace vomex::analysis {

// Values of the address-increment decoder besides 1 ... 33.
inline constexpr int kIncrementEscape = -1;  // macroblock_escape: 33 more

// Values of the run-level decoders besides run * kRunLevelRadix + level.
inline constexpr int kRunLevelRadix = 64;
inline constexpr int kEndOfBlock = -1;
inline constexpr int kCoefficientEscape = -2;

struct SyntaxDecoders {
    SyntaxDecoders();

    VlcDecoder address_increment;
    std::array<VlcDecoder, 3> macroblock_type;  // I, P, B; values are mb_type flag sums
    VlcDecoder coded_block_pattern;
    VlcDecoder motion_code;  // |motion_code| 0 ... 16
    VlcDecoder dc_size_luminance;
    VlcDecoder dc_size_chrominance;
    std::array<VlcDecoder, 2> run_level;  // table zero, table one
};

// Built on first use; read-only afterwards, so any thread may share it.
const SyntaxDecoders& syntax_decoders();

}  // namespace vomex::analysis
