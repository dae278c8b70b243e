#include "analysis/syntax_decoders.h"

#include <vector>

namespace vomex::analysis {
namespace {

std::vector<VlcSymbol> address_increment_symbols() {
    std::vector<VlcSymbol> symbols = indexed_symbols(kMacroblockAddressIncrement);
    symbols.push_back({kMacroblockEscape, kIncrementEscape});
    return symbols;
}

// Every (run, level) pair with a code, plus end of block and escape.
std::vector<VlcSymbol> run_level_symbols(const RunLevelTable& table, VlcCode end_of_block) {
    std::vector<VlcSymbol> symbols;
    for (int run = 0; run <= kRunLevelMaxRun; ++run) {
        for (int level = 1; level <= 40; ++level) {
            const VlcCode code = run_level_code(table, run, level);
            if (code.length > 0) symbols.push_back({code, run * kRunLevelRadix + level});
        }
    }
    symbols.push_back({end_of_block, kEndOfBlock});
    symbols.push_back({kDctEscape, kCoefficientEscape});
    return symbols;
}

VlcDecoder decoder(const std::vector<VlcSymbol>& symbols) {
    return VlcDecoder(symbols);
}

}  // namespace

SyntaxDecoders::SyntaxDecoders()
    : address_increment(decoder(address_increment_symbols())),
      macroblock_type{decoder(indexed_symbols(kMacroblockTypeI)),
                      decoder(indexed_symbols(kMacroblockTypeP)),
                      decoder(indexed_symbols(kMacroblockTypeB))},
      coded_block_pattern(decoder(indexed_symbols(kCodedBlockPattern))),
      motion_code(decoder(indexed_symbols(kMotionCode))),
      dc_size_luminance(decoder(indexed_symbols(kDctDcSizeLuminance))),
      dc_size_chrominance(decoder(indexed_symbols(kDctDcSizeChrominance))),
      run_level{decoder(run_level_symbols(kDctTableZero, kEndOfBlockTableZero)),
                decoder(run_level_symbols(kDctTableOne, kEndOfBlockTableOne))} {}

const SyntaxDecoders& syntax_decoders() {
    static const SyntaxDecoders decoders;
    return decoders;
}

}  // namespace vomex::analysis
